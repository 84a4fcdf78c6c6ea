// Reading the channels of a measurement and checking them against each other
// (channels.h).
#include "frf/channels.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/number_text.h"

namespace qv::frf {

using common::shortest;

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
  return {.path = path, .base = base, .peak = peak,
          .peak_time_s = base.t_first + static_cast<double>(peak_index) * base.dt, .constant = constant,
          .first_value = first};
}

channel_stream::channel_stream(const std::string& path, column_choice columns)
    : reader_(path, columns), threaded_(reader_.file_bytes() == 0 || reader_.file_bytes() > kUnthreadedBytes) {
  if (threaded_) start();
}

channel_stream::~channel_stream() {
  if (pending_.valid()) pending_.wait();
}

std::span<const double> channel_stream::next() {
  if (!threaded_) {
    double* block = blocks_[0].get();
    const std::size_t n = reader_.read({block, kChannelBlock});
    stats_.add({block, n});
    return {block, n};
  }
  if (!pending_.valid()) return {};
  const std::size_t n = pending_.get();
  current_ ^= 1;
  if (n > 0) start();
  return {blocks_[current_].get(), n};
}

channel_summary channel_stream::finish() { return stats_.summary(reader_.path(), reader_.finish()); }

void channel_stream::start() {
  double* block = blocks_[current_ ^ 1].get();
  pending_ = std::async(std::launch::async, [this, block] {
    const std::size_t n = reader_.read({block, kChannelBlock});
    stats_.add({block, n});
    return n;
  });
}

whole_pair read_whole_pair(const std::string& force_path, const std::string& response_path,
                           const pair_columns& columns) {
  auto read = [](const std::string& path, column_choice choice) {
    channel_record record = read_channel(path, choice);
    channel_stats stats;
    stats.add(record.samples);
    return std::pair{stats.summary(record.path, record.base), std::move(record.samples)};
  };
  auto response = std::async(std::launch::async, read, response_path, columns.response);
  auto force = read(force_path, columns.force);
  auto resp = response.get();
  whole_pair pair{.summary = {.force = std::move(force.first), .response = std::move(resp.first)},
                  .force = std::move(force.second), .response = std::move(resp.second)};
  pair.summary.segments = 1;
  return pair;
}

double read_rate_first(const std::string& path, column_choice columns, const std::string& hint) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw input_error(path + ": " + hint);
  table_reader reader(path, columns);
  std::vector<double> block(kChannelBlock);
  while (reader.read(block) > 0) {
  }
  return reader.finish().sample_rate_hz;
}

void check_same_rate(const channel_summary& c, const channel_summary& reference) {
  const double rate = c.base.sample_rate_hz, ref = reference.base.sample_rate_hz;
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
