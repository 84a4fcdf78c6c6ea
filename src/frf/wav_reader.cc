// WAV channels through libsndfile (declared in channel_files.h).
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "common/number_text.h"
#include "common/quoting.h"
#include "frf/channel_files.h"

namespace qv::frf {

namespace {

// The size the "data" chunk declares, from the RIFF chunks (libsndfile reads a
// cut file as a shorter one, which would pass for a whole record).
std::optional<std::uint64_t> declared_data_bytes(const std::string& path) {
  // The file is opened a second time, apart from libsndfile, and fclose runs when f leaves scope.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  // Offset 12 skips the RIFF header ("RIFF", the file size and "WAVE") to reach the first chunk.
  if (!f || std::fseek(f.get(), 12, SEEK_SET) != 0) return std::nullopt;
  unsigned char chunk[8];
  while (std::fread(chunk, 1, 8, f.get()) == 8) {
    // A chunk header is a 4-byte id followed by a 32-bit little-endian size, assembled here low
    // byte first.
    const std::uint64_t size = std::uint64_t(chunk[4]) | std::uint64_t(chunk[5]) << 8 |
                               std::uint64_t(chunk[6]) << 16 | std::uint64_t(chunk[7]) << 24;
    if (std::string_view(reinterpret_cast<const char*>(chunk), 4) == "data") return size;
    // Chunk bodies are padded to an even length, so an odd size skips one more byte: a 9-byte
    // chunk advances 10.
    if (std::fseek(f.get(), static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) return std::nullopt;
  }
  // Reaching the end without a "data" chunk, or a short read, gives nullopt, which the caller
  // reports as missing.
  return std::nullopt;
}

// Bytes per sample of one channel for the encodings whose data size can be checked; 0 marks an
// encoding that is refused.
std::size_t bytes_per_sample(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
  }
}

}  // namespace

channel_file read_wav_channel(const std::string& path, const channel_request& request) {
  SF_INFO info{};
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
  if (!file) throw input_error(path + ": cannot be read as WAV: " + sf_strerror(nullptr));
  // Column 0 means no column was chosen and picks the first channel; channels are numbered from 1.
  const int channel = request.columns.value_column == 0 ? 1 : request.columns.value_column;
  if (!request.value_name.empty())
    throw input_error(path + ": a WAV file's channels are chosen by number, not by the name " +
                      common::quoted(request.value_name));
  if (channel < 1 || channel > info.channels)
    throw input_error(path + ": channel " + std::to_string(channel) + " asked, the file holds " +
                      std::to_string(info.channels));
  const std::size_t sample_bytes = bytes_per_sample(info.format);
  if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV || sample_bytes == 0)
    throw input_error(path + ": a WAV file of PCM (8, 16, 24, 32 bits) or float samples is read, not this encoding");
  const std::optional<std::uint64_t> declared = declared_data_bytes(path);
  // The bytes libsndfile will deliver: 1000 frames of 2-channel 16-bit PCM is 4000 bytes, which
  // must equal the data chunk's declared size.
  const std::uint64_t held = std::uint64_t(info.frames) * std::uint64_t(info.channels) * sample_bytes;
  if (!declared || *declared != held)
    throw input_error(path + ": the data chunk " +
                      (declared ? "declares " + std::to_string(*declared) + " bytes" : std::string("is missing")) +
                      ", the file holds " + std::to_string(held) + " (a cut file?)");
  if (info.samplerate <= 0) throw input_error(path + ": no sample rate in the header");
  // A rate given with the file is not silently overridden: the header knows it.
  if (const double fs = request.columns.sample_rate_hz; fs > 0 && fs != info.samplerate)
    throw input_error(path + ": channel " + std::to_string(channel) + ": --fs gives " + common::shortest(fs) +
                      " Hz, but the file's own sample rate is " + std::to_string(info.samplerate) +
                      " Hz: leave out --fs (a WAV file carries its rate) or give the file's rate");
  if (info.frames < 2)
    throw input_error(path + ": " + std::to_string(info.frames) + " samples; at least two are needed");
  // Integer PCM comes as value / 2^(bits-1) (libsndfile's normalisation: exact,
  // a power of two), float as written.
  sf_command(file.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
  const auto frames = static_cast<std::size_t>(info.frames);
  const auto channels = static_cast<std::size_t>(info.channels);
  channel_file result{{path, {}, {}}, file_kind::wav};
  result.channel.samples.resize(frames);
  // Reads 16384 frames at a time, interleaved over all channels, so the buffer's size does not
  // grow with the file.
  constexpr std::size_t kBlockFrames = std::size_t(1) << 14;
  std::vector<double> block(kBlockFrames * channels);
  std::size_t done = 0;
  while (done < frames) {
    const sf_count_t want = static_cast<sf_count_t>(std::min(kBlockFrames, frames - done));
    const sf_count_t got = sf_readf_double(file.get(), block.data(), want);
    // A zero or negative count ends the loop early; the check after it reports how far the data
    // got.
    if (got <= 0) break;
    const std::size_t n = static_cast<std::size_t>(got);
    // Samples are interleaved, so the chosen channel's i-th value in the block is at (channel - 1)
    // + i * channels.
    const double* from = block.data() + (channel - 1);
    double* to = result.channel.samples.data() + done;
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i * channels];
    done += n;
  }
  if (done != frames)
    throw input_error(path + ": the data ends after " + std::to_string(done) + " of the " + std::to_string(frames) +
                      " samples its header gives");
  // Each sample is checked after reading, so a NaN or infinite float sample is reported with its
  // 1-based index.
  for (std::size_t i = 0; i < frames; ++i)
    if (!std::isfinite(result.channel.samples[i]))
      throw input_error(path + ": channel " + std::to_string(channel) + ": sample " + std::to_string(i + 1) +
                        " is not a finite number");
  const double rate = info.samplerate;
  // The sample interval is taken from the header's rate as 1 / rate.
  result.channel.base = {frames, rate, 1 / rate, 0};
  return result;
}

}  // namespace qv::frf
