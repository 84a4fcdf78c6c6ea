// Reading the channels of a measurement and checking them against each other
// (channels.h).
#include "frf/channels.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/number_text.h"
#include "frf/channel_files.h"

namespace qv::frf {

using common::shortest;

// Accumulates over successive blocks. peak_index counts across blocks (seen + i), and constancy is
// judged against the very first sample. Blocks [1, −3] then [3] give peak 3 at index 1, because
// the strict comparison keeps the first equal peak. An empty block changes nothing.
void channel_stats::add(std::span<const double> values) {
  if (values.empty()) return;
  if (seen == 0) first = values[0];
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    if (std::fabs(v) > peak) {
      peak = std::fabs(v);
      peak_index = seen + i;
    }
    constant = constant && v == first;
  }
  seen += values.size();
}

channel_summary channel_stats::summary(const std::string& path, const time_base& base) const {
  // The peak time is t_first + peak_index·dt. For example, t_first 0.5 s, dt 0.001 s and index 200
  // give 0.7 s.
  return {.path = path, .base = base, .peak = peak,
          .peak_time_s = base.t_first + static_cast<double>(peak_index) * base.dt, .constant = constant,
          .first_value = first};
}

channel_record read_scaled_channel(const std::string& path, const channel_choice& choice) {
  channel_record record =
      read_channel_file(path, {.columns = choice.columns, .value_name = choice.name, .time_name = choice.time_name})
          .channel;
  if (choice.divisor != 1)
    for (double& v : record.samples) v /= choice.divisor;
  return record;
}

channel_stream::channel_stream(const std::string& path, const channel_choice& choice)
    : path_(path), divisor_(choice.divisor) {
  // Non-text kinds and named MATLAB vectors are read whole and already scaled. Their blocks are
  // copied out on the caller's thread, because threaded_ stays false.
  if (detect_file_kind(path) != file_kind::text || !choice.name.empty()) {
    whole_ = read_scaled_channel(path, choice);  // already in memory: handed out without a thread
  } else {
    reader_.emplace(path, choice.columns);
    // A thread is used when the reader reports 0 bytes or more than kUnthreadedBytes (2^18 =
    // 262144 bytes).
    threaded_ = reader_->file_bytes() == 0 || reader_->file_bytes() > kUnthreadedBytes;
  }
  // The first block is filled before the consumer asks for it.
  if (threaded_) start();
}

channel_stream::~channel_stream() {
  // Waits for a fill still running, since that task uses `this` and the blocks.
  if (pending_.valid()) pending_.wait();
}

std::span<const double> channel_stream::next() {
  // Without a thread, blocks_[0] is refilled on each call, overwriting the span that was handed
  // out before.
  if (!threaded_) {
    double* block = blocks_[0].get();
    const std::size_t n = fill(block);
    stats_.add({block, n});
    return {block, n};
  }
  if (!pending_.valid()) return {};
  // get() rethrows the task's error. It also makes the task's stats_ update visible here before
  // stats_ is used.
  const std::size_t n = pending_.get();
  // current_ starts at 1, so the first fill goes into blocks_[0] and this flip hands it out. The
  // next fill reuses the block handed out before, so a returned span stays valid only until the
  // following next().
  current_ ^= 1;
  // After a count of 0, no fill is started, pending_ stays invalid, and every later call returns
  // an empty block.
  if (n > 0) start();
  return {blocks_[current_].get(), n};
}

channel_summary channel_stream::finish() {
  // reader_->finish() gives the time base once the whole table has been read, so this belongs
  // after next() has returned empty.
  return stats_.summary(path_, whole_ ? whole_->base : reader_->finish());
}

void channel_stream::start() {
  double* block = blocks_[current_ ^ 1].get();
  pending_ = std::async(std::launch::async, [this, block] {
    const std::size_t n = fill(block);
    stats_.add({block, n});
    return n;
  });
}

std::size_t channel_stream::fill(double* block) {
  // whole_ samples were already divided by read_scaled_channel, so only streamed text blocks are
  // divided below.
  if (whole_) {
    const std::size_t n = std::min(kChannelBlock, whole_->samples.size() - handed_);
    std::copy_n(whole_->samples.begin() + std::ptrdiff_t(handed_), n, block);
    handed_ += n;
    return n;
  }
  const std::size_t n = reader_->read({block, kChannelBlock});
  if (divisor_ != 1)
    for (std::size_t i = 0; i < n; ++i) block[i] /= divisor_;
  return n;
}

whole_channel read_whole_channel(const std::string& path, const channel_choice& choice) {
  channel_record record = read_scaled_channel(path, choice);
  channel_stats stats;
  stats.add(record.samples);
  return {stats.summary(record.path, record.base), std::move(record.samples)};
}

whole_pair read_whole_pair(const std::string& force_path, const std::string& response_path,
                           const pair_columns& columns) {
  // The response file is read on another thread while the force file is read here; get() rethrows
  // its error. If the force read throws, the future's destructor waits for the response read
  // before the exception leaves.
  auto response = std::async(std::launch::async, read_whole_channel, response_path, columns.response_choice());
  whole_channel force = read_whole_channel(force_path, columns.force_choice());
  whole_channel resp = response.get();
  whole_pair pair{.summary = {.force = std::move(force.summary), .response = std::move(resp.summary)},
                  .force = std::move(force.samples), .response = std::move(resp.samples)};
  pair.summary.segments = 1;
  return pair;
}

double read_rate_first(const std::string& path, const channel_choice& choice, const std::string& hint) {
  struct stat st {};
  // Only an existing non-regular file is refused here. A failed stat falls through to
  // detect_file_kind, which reports the file it cannot open.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw input_error(path + ": " + hint);
  if (detect_file_kind(path) != file_kind::text || !choice.name.empty())
    return read_scaled_channel(path, choice).base.sample_rate_hz;
  table_reader reader(path, choice.columns);
  std::vector<double> block(kChannelBlock);
  // A text table's rate is known only from finish(), so every block is read and discarded.
  while (reader.read(block) > 0) {
  }
  return reader.finish().sample_rate_hz;
}

void check_same_rate(const channel_summary& c, const channel_summary& reference) {
  const double rate = c.base.sample_rate_hz, ref = reference.base.sample_rate_hz;
  // The tolerance is relative to the reference: at 2048 Hz, rates within 0.002048 Hz pass.
  if (std::fabs(rate - ref) > 1e-6 * ref) {
    throw input_error(c.path + ": the sample rate is " + shortest(rate) + " Hz, but " + shortest(ref) +
                      " Hz in " + reference.path +
                      ": every file of a run must have the same rate (within 1e-6 relative)");
  }
}

void check_same_length(const channel_summary& force, const channel_summary& response) {
  if (force.base.samples != response.base.samples) {
    throw input_error(force.path + " has " + std::to_string(force.base.samples) + " samples, " + response.path + " " +
                      std::to_string(response.base.samples) +
                      ": the force and response of a pair must have the same number of samples");
  }
}

void check_same_start(const channel_summary& force, const channel_summary& response) {
  const double apart = std::fabs(force.base.t_first - response.base.t_first);
  const double dt = std::max(force.base.dt, response.base.dt);
  // The limit is one of the two sample intervals, the larger, plus 1e-6 of it. With dt 0.001 s,
  // starts 0.001 s apart pass and starts 0.0011 s apart fail.
  if (apart > dt * (1 + 1e-6)) {
    throw input_error(force.path + " starts at " + shortest(force.base.t_first) + " s, " + response.path + " at " +
                      shortest(response.base.t_first) + " s: the force and response of a pair must start within one "
                      "sample interval (" + shortest(dt) + " s) of each other, as one measurement does");
  }
}

void check_same_record_length(const channel_summary& c, const channel_summary& first) {
  if (c.base.samples != first.base.samples) {
    throw input_error(c.path + " has " + std::to_string(c.base.samples) + " samples, " + first.path + " " +
                      std::to_string(first.base.samples) +
                      ": without --segment every record must have the same number of samples");
  }
}

}  // namespace qv::frf
