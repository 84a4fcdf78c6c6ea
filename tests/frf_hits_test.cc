// Tests of hits: trigger cutting on recordings of half-sine hammer pulses whose
// crossings are known; the hit checks on hits of a two-mode structure (clean,
// with rebounds, clipped, noisy) and on small hand-made channels; the usable
// band of a half-sine pulse against its analytic spectrum.
#include "frf/hits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "frf/band_peak.h"
#include "common/number_text.h"
#include "frf/table_reader.h"

namespace qv::frf {
namespace {

constexpr double kRate = 10000;  // Hz

// A half-sine contact: amplitude * sin(pi j / width) for j = 0 .. width
// samples from round(at_s * kRate). With the default 20-sample width and an
// amplitude of 100, the sample after the start is 15.6 and the start is 0, so
// a level of 10 is crossed exactly one sample after the start.
struct pulse {
  double at_s;
  double amplitude = 100;
  std::size_t width = 20;
};

std::size_t sample_at(double seconds) { return static_cast<std::size_t>(std::lround(seconds * kRate)); }

// Deterministic uniform noise in [-amplitude, amplitude].
class noise_source {
 public:
  double next(double amplitude) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return amplitude * (static_cast<double>(state_ >> 11) * 0x1p-53 * 2 - 1);
  }

 private:
  std::uint64_t state_ = 12345;
};

std::vector<double> force_of(double duration_s, const std::vector<pulse>& pulses) {
  std::vector<double> force(sample_at(duration_s), 0.0);
  for (const pulse& p : pulses)
    for (std::size_t j = 0; j <= p.width; ++j)
      force.at(sample_at(p.at_s) + j) += p.amplitude * std::sin(std::numbers::pi * double(j) / double(p.width));
  return force;
}

void add_noise(std::vector<double>& channel, double amplitude, noise_source& noise) {
  for (double& v : channel) v += noise.next(amplitude);
}

// The displacement of a structure with modes at 40 Hz and 180 Hz (2 %
// damping), by modal superposition of its impulse responses, driven by force.
std::vector<double> two_mode_response(const std::vector<double>& force) {
  struct mode {
    double hz, residue;
  };
  const mode modes[] = {{40, 1.0}, {180, -0.5}};
  const double zeta = 0.02, dt = 1 / kRate;
  std::vector<double> impulse(force.size(), 0.0);
  for (std::size_t t = 0; t < impulse.size(); ++t)
    for (const mode& m : modes) {
      const double w = 2 * std::numbers::pi * m.hz, wd = w * std::sqrt(1 - zeta * zeta);
      impulse[t] += m.residue * std::exp(-zeta * w * double(t) * dt) * std::sin(wd * double(t) * dt) / wd;
    }
  std::vector<double> response(force.size(), 0.0);
  for (std::size_t i = 0; i < force.size(); ++i)
    if (force[i] != 0)
      for (std::size_t t = i; t < force.size(); ++t) response[t] += force[i] * impulse[t - i] * dt;
  return response;
}

// ---- Trigger cutting -------------------------------------------------------

struct expected_hit {
  std::size_t crossing;
  std::string drop_reason = "";  // empty: kept
};

struct trigger_case {
  const char* name;
  double duration_s;
  std::vector<pulse> pulses;
  trigger_request request;
  double noise = 0;
  std::size_t length, pretrigger;
  std::vector<expected_hit> hits;
};

const std::vector<pulse> kFiveHits = {{0.1}, {1.1}, {2.1}, {3.1}, {4.1}};

std::vector<pulse> with(std::vector<pulse> pulses, std::vector<pulse> more) {
  pulses.insert(pulses.end(), more.begin(), more.end());
  std::sort(pulses.begin(), pulses.end(), [](const pulse& a, const pulse& b) { return a.at_s < b.at_s; });
  return pulses;
}

TEST(CutHits, RecordsOfEachHitAsTheRulesSay) {
  const std::vector<expected_hit> five_kept = {{1001}, {11001}, {21001}, {31001}, {41001}};
  const trigger_case cases[] = {
      {"evenly spaced hits: the spacing is the length, 1 % of it the pretrigger", 5.2, kFiveHits, {.level = 10}, 0,
       10000, 100, five_kept},
      {"the same with noise", 5.2, kFiveHits, {.level = 10}, 0.5, 10000, 100, five_kept},
      {"the last record runs past the file's end", 4.9, kFiveHits, {.level = 10}, 0, 10000, 100,
       {{1001}, {11001}, {21001}, {31001}, {41001, "its record would run 1901 samples (0.19 s) past the file's end"}}},
      {"the first record begins before the file's start: a pretrigger given is kept", 3.5,
       {{0.0005}, {1.0005}, {2.0005}}, {.level = 10, .pretrigger_s = 0.01}, 0, 10000, 100,
       {{6, "its record would begin 94 samples (0.0094 s) before the file's start"}, {10006}, {20006}}},
      {"the default pretrigger shrinks to the samples before the first hit", 3.5, {{0.0005}, {1.0005}, {2.0005}},
       {.level = 10}, 0, 10000, 6, {{6}, {10006}, {20006}}},
      {"a single hit near the start: the default pretrigger shrinks, the record is the whole file", 1.0, {{0.0005}},
       {.level = 10}, 0, 10000, 6, {{6}}},
      {"a hit one sample into the file: a pretrigger of one sample", 1.0, {{0.0}}, {.level = 10}, 0, 10000, 1, {{1}}},
      {"uneven spacing: hits 0.3 s apart stay hits; a pretrigger given", 4.5,
       {{0.1}, {1.1}, {1.4}, {2.4}, {3.4}}, {.level = 10, .pretrigger_s = 0.02}, 0, 3000, 200,
       {{1001}, {11001}, {14001}, {24001}, {34001}}},
      {"a rebound 4 ms after a hit is inside its record, not a hit", 5.2, with(kFiveHits, {{1.104, 34}}),
       {.level = 10}, 0.5, 10000, 100, five_kept},
      {"a rebound 80 ms after a hit, beyond 50 pulse widths, is not a hit either", 5.2,
       with(kFiveHits, {{1.18, 40}}), {.level = 10}, 0, 10000, 100, five_kept},
      {"a single hit with a rebound: one record to the file's end", 1.0, {{0.1}, {0.104, 34}}, {.level = 10}, 0,
       9090, 91, {{1001}}},
      {"a length given: a crossing inside the previous record is no hit", 1.6, {{0.1}, {0.4}, {0.7}, {1.3}},
       {.level = 10, .length_s = 0.5}, 0, 5000, 50,
       {{1001}, {7001}, {13001, "its record would run 1951 samples (0.195 s) past the file's end"}}},
      {"a length and a pretrigger given", 1.0, {{0.1}, {0.5}},
       {.level = 10, .pretrigger_s = 0.01, .length_s = 0.2}, 0, 2000, 100, {{1001}, {5001}}},
      {"a record shorter than the pulse: the force must fall below the level to trigger again", 0.5,
       {{0.1}, {0.2}}, {.level = 10, .length_s = 0.0015}, 0, 15, 1, {{1001}, {2001}}},
  };
  for (const trigger_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> force = force_of(c.duration_s, c.pulses);
    noise_source noise;
    add_noise(force, c.noise, noise);
    const hit_cutting cut = cut_hits(force, kRate, c.request);
    EXPECT_EQ(cut.length, c.length);
    EXPECT_EQ(cut.pretrigger, c.pretrigger);
    ASSERT_EQ(cut.hits.size(), c.hits.size());
    for (std::size_t i = 0; i < c.hits.size(); ++i) {
      const cut_hit& hit = cut.hits[i];
      SCOPED_TRACE("hit " + std::to_string(i + 1));
      EXPECT_EQ(hit.number, i + 1);
      EXPECT_EQ(hit.crossing, c.hits[i].crossing);
      EXPECT_EQ(hit.dropped, !c.hits[i].drop_reason.empty());
      EXPECT_EQ(hit.drop_reason, c.hits[i].drop_reason);
      if (!hit.dropped) {
        EXPECT_EQ(hit.start, hit.crossing - c.pretrigger);
        EXPECT_LE(hit.start + cut.length, force.size());
      }
      if (i > 0) {
        EXPECT_GE(hit.crossing, cut.hits[i - 1].crossing + cut.length) << "records overlap";
      }
      EXPECT_NEAR(hit.force_peak, 100, c.noise);
    }
  }
}

TEST(CutHits, NoHitReportsTheLargestForce) {
  const std::vector<double> force = force_of(1.0, {{0.1, 80}, {0.5, 95}});
  const hit_cutting cut = cut_hits(force, kRate, {.level = 100});
  EXPECT_TRUE(cut.hits.empty());
  EXPECT_EQ(cut.largest_force, 95);
}

TEST(CutHits, RefusesRequestsThatCannotBeMet) {
  const std::vector<double> force = force_of(2.0, {{0.1}, {1.1}});
  EXPECT_THROW(cut_hits(force, kRate, {.level = 0}), std::invalid_argument);
  EXPECT_THROW(cut_hits(force, kRate, {.level = 10, .pretrigger_s = 0.1, .length_s = 0.1}), std::invalid_argument);
  // Without a length the record is the 1 s between the hits.
  EXPECT_THROW(cut_hits(force, kRate, {.level = 10, .pretrigger_s = 1.0}), std::invalid_argument);
  EXPECT_THROW(cut_hits(force, kRate, {.level = 10, .length_s = 0.00001}), std::invalid_argument);
  EXPECT_THROW(cut_hits(force, kRate, {.level = 10, .pretrigger_s = -0.1}), std::invalid_argument);
}

// ---- Hit checks ------------------------------------------------------------

// One hit of 443 N at sample 50 (peak at 60) in a 0.4096 s record, with the
// response of the two-mode structure, then the changes a case asks for.
struct hit_case {
  const char* name;
  std::vector<pulse> extra_contacts;
  double force_clip = 0;     // fraction of the peak the force is cut at (0: none)
  double response_clip = 0;  // fraction of the largest |response| it is cut at
  double noise = 0;          // fraction of each channel's largest |value|
  check_request request;
  std::optional<double> response_range_of_peak;  // the range as a multiple of the largest |response|
  bool force_overload, response_overload, double_hit;
  std::string detail_start;  // the detail begins with this (empty: the detail is empty)
  double polarity = 1;       // -1: both channels of a hammer wired the other way
};

constexpr double kHitPeak = 443;

TEST(CheckHit, FindsEveryDoubleHitAndOverloadAndFlagsNoCleanHit) {
  const hit_case cases[] = {
      {"clean hit", {}, 0, 0, 0, {}, {}, false, false, false, ""},
      {"clean hit with 1 % noise", {}, 0, 0, 0.01, {}, {}, false, false, false, ""},
      {"rebound of 34 % 12 ms after the peak", {{0.017, 0.34 * kHitPeak}}, 0, 0, 0, {}, {}, false, false, true,
       "double hit: force back to 34 % of the peak 0.012 s after it"},
      {"rebound of 34 % with noise", {{0.017, 0.34 * kHitPeak}}, 0, 0, 0.01, {}, {}, false, false, true,
       "double hit: force back to "},
      {"rebound of 9 %: below the default level", {{0.017, 0.09 * kHitPeak}}, 0, 0, 0, {}, {}, false, false, false,
       ""},
      {"rebound of 9 % with the level at 5 %", {{0.017, 0.09 * kHitPeak}}, 0, 0, 0, {.double_hit_percent = 5}, {},
       false, false, true, "double hit: force back to 9 % of the peak 0.012 s after it"},
      {"a smaller contact before the largest", {{0.001, 0.6 * kHitPeak}}, 0, 0, 0, {}, {}, false, false, true,
       "double hit: force at 60 % of the peak 0.004 s before it"},
      {"a second contact that merges with the pulse is one pulse", {{0.0065, 0.5 * kHitPeak}}, 0, 0, 0, {}, {},
       false, false, false, ""},
      {"force clipped at 90 %", {}, 0.9, 0, 0, {}, {}, true, false, false, "force overload: 398.7 held on "},
      {"response clipped at 60 %, with noise added after", {}, 0, 0.6, 0.01, {}, {}, false, true, false,
       "response overload: "},
      {"response reaching its range", {}, 0, 0, 0, {}, 1.0, false, true, false, "response overload: "},
      {"response just inside its range", {}, 0, 0, 0, {}, 1.000001, false, false, false, ""},
      {"a rebound and a clipped response both named", {{0.017, 0.34 * kHitPeak}}, 0, 0.6, 0, {}, {}, false, true,
       true, "response overload: "},
      {"negative clean hit", {}, 0, 0, 0.01, {}, {}, false, false, false, "", -1},
      {"negative rebound of 34 %", {{0.017, 0.34 * kHitPeak}}, 0, 0, 0, {}, {}, false, false, true,
       "double hit: force back to 34 % of the peak 0.012 s after it", -1},
  };
  for (const hit_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<pulse> contacts = {{0.005, kHitPeak}};
    contacts.insert(contacts.end(), c.extra_contacts.begin(), c.extra_contacts.end());
    std::vector<double> force = force_of(0.4096, contacts);
    std::vector<double> response = two_mode_response(force);
    auto largest_abs = [](const std::vector<double>& v) {
      double m = 0;
      for (double x : v) m = std::max(m, std::abs(x));
      return m;
    };
    const double response_peak = largest_abs(response);
    if (c.force_clip > 0)
      for (double& f : force) f = std::min(f, c.force_clip * kHitPeak);
    noise_source noise;
    add_noise(force, c.noise * kHitPeak, noise);
    add_noise(response, c.noise * response_peak, noise);
    if (c.response_clip > 0)
      for (double& x : response) x = std::clamp(x, -c.response_clip * response_peak, c.response_clip * response_peak);
    check_request request = c.request;
    if (c.response_range_of_peak) request.response_range = *c.response_range_of_peak * largest_abs(response);
    for (double& f : force) f *= c.polarity;
    for (double& x : response) x *= c.polarity;

    const hit_check check = check_hit(force, response, kRate, request);
    EXPECT_EQ(check.force_overload, c.force_overload);
    EXPECT_EQ(check.response_overload, c.response_overload);
    EXPECT_EQ(check.double_hit, c.double_hit);
    EXPECT_EQ(check.passed(), !c.force_overload && !c.response_overload && !c.double_hit);
    if (c.detail_start.empty()) {
      EXPECT_EQ(check.detail, "");
    } else {
      EXPECT_EQ(check.detail.substr(0, c.detail_start.size()), c.detail_start) << check.detail;
    }
    if (c.response_overload && c.double_hit) {
      EXPECT_NE(check.detail.find("; double hit: "), std::string::npos) << check.detail;
    }
  }
}

// Overload on small hand-made channels, with the whole detail.
TEST(CheckHit, OverloadHeldOrAtTheRange) {
  struct overload_case {
    const char* name;
    std::vector<double> response;
    std::optional<double> range;
    std::string detail;  // empty: no overload
  };
  const overload_case cases[] = {
      {"largest value held on 4 samples", {0.1, 1.5, 1.5, 1.5, 1.5, -0.7}, {}, "response overload: 1.5 held on 4 samples"},
      {"held on 2 samples only", {0.1, 1.5, 1.5, -0.7, 0.2}, {}, ""},
      {"held negative on 3 samples", {0.1, -2, -2, -2, 1.9}, {}, "response overload: -2 held on 3 samples"},
      {"a smaller value held is no overload", {0.5, 0.5, 0.5, 0.5, 1.2}, {}, ""},
      {"equal magnitudes of opposite sign are not held", {1.5, -1.5, 1.5, -1.5}, {}, ""},
      {"at the range", {0.1, -0.8, 0.3}, 0.8, "response overload: -0.8 reaches the range 0.8"},
      {"held and at the range", {1, 1, 1, 0.5}, 1.0, "response overload: 1 held on 3 samples and reaches the range 1"},
      {"below the range", {0.1, -0.8, 0.3}, 0.81, ""},
      {"a silent channel", {0, 0, 0, 0}, {}, ""},
  };
  const std::vector<double> force = force_of(0.01, {{0.0}});
  for (const overload_case& c : cases) {
    SCOPED_TRACE(c.name);
    const hit_check check = check_hit(force, c.response, kRate, {.response_range = c.range});
    EXPECT_EQ(check.response_overload, !c.detail.empty());
    EXPECT_EQ(check.detail, c.detail);
  }
}

// The measured set (examples/frf): the response of each of its five hits,
// clipped at 95, 80 and 60 % of its largest absolute value (on both sides, or
// on the side of that value alone), is overloaded; none of the hits as
// measured is, and the range still applies to them. At 95 % a clip leaves a
// flat top of two or three samples.
TEST(CheckHit, OverloadOfTheMeasuredHitsClippedOrNot) {
  const std::string dir = std::string(QUORVID_SOURCE_DIR) + "/examples/frf/";
  const double fs = 2000;
  for (int hit = 1; hit <= 5; ++hit) {
    const std::string name = "hit_" + std::to_string(hit);
    SCOPED_TRACE(name);
    const std::vector<double> force = read_channel(dir + name + "_force.txt", {}).samples;
    const std::vector<double> response = read_channel(dir + name + "_response.txt", {}).samples;
    const hit_check clean = check_hit(force, response, fs, {});
    EXPECT_TRUE(clean.passed()) << clean.detail;
    double peak = 0;
    for (double x : response) peak = std::max(peak, std::abs(x));
    const hit_check at_range = check_hit(force, response, fs, {.response_range = peak});
    const std::string peak_text = qv::common::shortest(peak);
    EXPECT_EQ(at_range.detail, "response overload: " + peak_text + " reaches the range " + peak_text);
    for (const double fraction : {0.95, 0.8, 0.6}) {
      for (const bool both_sides : {true, false}) {
        SCOPED_TRACE(std::to_string(fraction) + (both_sides ? ", both sides" : ", the peak's side"));
        const double level = fraction * peak;
        std::vector<double> clipped = response;
        for (double& x : clipped) x = both_sides ? std::clamp(x, -level, level) : std::min(x, level);
        const hit_check check = check_hit(force, clipped, fs, {});
        EXPECT_TRUE(check.response_overload) << check.detail;
        EXPECT_FALSE(check.force_overload) << check.detail;
        EXPECT_EQ(check.detail.rfind("response overload: ", 0), 0u) << check.detail;
        EXPECT_NE(check.detail.find(qv::common::shortest(level) + " "), std::string::npos) << check.detail;  // the clip level named
      }
    }
  }
}

// The recording's double hit has two equal samples on its force's crest and
// on its response's (each crest sampled midway): peaks, not clip levels.
TEST(CheckHit, AFlatCrestSampledMidwayIsNoOverload) {
  const std::string path = std::string(QUORVID_SOURCE_DIR) + "/examples/frf/recording.csv";
  const std::vector<double> force = read_channel(path, {.time_column = 1, .value_column = 2}).samples;
  const std::vector<double> response = read_channel(path, {.time_column = 1, .value_column = 3}).samples;
  const hit_cutting cut = cut_hits(force, 2000, {.level = 20});
  ASSERT_EQ(cut.hits.size(), 5u);
  for (const cut_hit& hit : cut.hits) {
    SCOPED_TRACE("hit " + std::to_string(hit.number));
    const auto record = [&](const std::vector<double>& channel) {
      return std::span<const double>(channel).subspan(hit.start, cut.length);
    };
    const hit_check check = check_hit(record(force), record(response), 2000, {});
    EXPECT_FALSE(check.force_overload) << check.detail;
    EXPECT_FALSE(check.response_overload) << check.detail;
    EXPECT_EQ(check.double_hit, hit.number == 3) << check.detail;
  }
  // The crests in question, as the file holds them.
  EXPECT_EQ(std::count(force.begin(), force.end(), 229.2), 2);
  EXPECT_EQ(std::count(response.begin(), response.end(), -1.653), 2);
}

// A recording of five hits on the two-mode structure, with noise: hit 2 has a
// rebound and hit 4 a clipped response. Cut, then checked, exactly those fail.
TEST(CheckHit, CutHitsOfARecordingAreCheckedOneByOne) {
  std::vector<double> force = force_of(5.2, with(kFiveHits, {{1.107, 40}}));
  std::vector<double> response = two_mode_response(force);
  double peak = 0;
  for (double x : response) peak = std::max(peak, std::abs(x));
  noise_source noise;
  add_noise(force, 0.5, noise);
  add_noise(response, 0.005 * peak, noise);
  for (std::size_t t = sample_at(3.1); t < sample_at(4.0); ++t)
    response[t] = std::clamp(response[t], -0.6 * peak, 0.6 * peak);

  const hit_cutting cut = cut_hits(force, kRate, {.level = 10});
  ASSERT_EQ(cut.hits.size(), 5u);
  for (const cut_hit& hit : cut.hits) {
    SCOPED_TRACE("hit " + std::to_string(hit.number));
    ASSERT_FALSE(hit.dropped);
    const auto record = [&](const std::vector<double>& channel) {
      return std::span<const double>(channel).subspan(hit.start, cut.length);
    };
    const hit_check check = check_hit(record(force), record(response), kRate, {});
    EXPECT_EQ(check.double_hit, hit.number == 2) << check.detail;
    EXPECT_EQ(check.response_overload, hit.number == 4) << check.detail;
    EXPECT_FALSE(check.force_overload) << check.detail;
  }
}

// ---- Usable band -----------------------------------------------------------

TEST(UsableBand, FirstLinesBelowATenthAndAHundredthOfTheReference) {
  struct band_case {
    const char* name;
    std::vector<double> gff;
    double reference;
    std::optional<double> f10, f20;  // frequency of line k is 2.5 k
  };
  const band_case cases[] = {
      {"0 Hz left out; equal to a tenth counts", {100, 8, 8, 8, 8, 8, 0.8, 0.5, 0.08}, 8, 15, 20},
      {"fewer than five lines above 0 Hz; no 20 dB line", {9, 30, 30, 30, 0.3}, 22.575, 10, {}},
      {"one line falling at once", {0, 100, 0, 0, 0, 0}, 20, 5, 5},
      {"never falls", {1, 1, 1, 1, 1, 1, 1}, 1, {}, {}},
      {"only 0 Hz: no band", {5}, 0, {}, {}},
      {"no force: no band", {0, 0, 0, 0}, 0, {}, {}},
  };
  for (const band_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> frequency;
    for (std::size_t k = 0; k < c.gff.size(); ++k) frequency.push_back(2.5 * double(k));
    const usable_band band = find_usable_band(c.gff, frequency);
    EXPECT_DOUBLE_EQ(band.reference, c.reference);
    EXPECT_EQ(band.f10_hz, c.f10);
    EXPECT_EQ(band.f20_hz, c.f20);
  }
  const std::vector<double> two = {1, 2}, three = {1, 2, 3};
  EXPECT_THROW(find_usable_band(two, three), std::invalid_argument);
}

// The spectrum of a half-sine sampled on W + 1 points, sin(pi j / W) for
// j = 0 .. W, at theta = 2 pi f / fs: |X| = sin(a) |cos(theta W / 2)| / |cos(theta) - cos(a)|,
// a = pi / W. Its first zero is at theta W = 3 pi, f = 1.5 / T; as W grows it
// tends to the continuous pulse's |cos(pi f T) / (1 - 4 f^2 T^2)|.
double sampled_half_sine(double f_hz, std::size_t width) {
  const double a = std::numbers::pi / double(width), theta = 2 * std::numbers::pi * f_hz / kRate;
  if (std::abs(theta - a) < 1e-9) return double(width) / 2;  // the limit where both vanish
  return std::sin(a) * std::abs(std::cos(theta * double(width) / 2)) / std::abs(std::cos(theta) - std::cos(a));
}

// The frequency below 1.5 / T where |X|^2 falls to `fraction` of `reference`.
double falls_to(double fraction, double reference, std::size_t width) {
  double low = 0, high = 1.5 * kRate / double(width);
  for (int i = 0; i < 100; ++i) {
    const double mid = (low + high) / 2;
    (std::pow(sampled_half_sine(mid, width), 2) > fraction * reference ? low : high) = mid;
  }
  return high;
}

TEST(UsableBand, HalfSinePulseFallsWhereItsSpectrumSays) {
  const std::size_t n = 10000;  // 1 Hz lines at 10 kHz
  const double line_hz = kRate / double(n);
  for (std::size_t width : {10, 20, 50}) {
    const double t_s = double(width) / kRate;
    SCOPED_TRACE("pulse of " + std::to_string(width) + " samples");
    // gff by a direct DFT of the recorded pulse, one-sided density of a rectangular window.
    const std::vector<double> force = force_of(double(n) / kRate, {{0.01, 1, width}});
    std::vector<double> gff, frequency;
    for (std::size_t k = 0; k <= n / 2; ++k) {
      std::complex<double> sum = 0;
      for (std::size_t j = 0; j < n; ++j)
        if (force[j] != 0) sum += force[j] * std::polar(1.0, -2 * std::numbers::pi * double(j * k % n) / double(n));
      gff.push_back(2 * std::norm(sum) / (kRate * double(n)));
      frequency.push_back(double(k) * line_hz);
    }
    const usable_band band = find_usable_band(gff, frequency);
    ASSERT_TRUE(band.f10_hz && band.f20_hz);

    // The analytic spectrum, with the same reference (its mean over lines 1..5).
    double reference = 0;
    for (int k = 1; k <= 5; ++k) reference += std::pow(sampled_half_sine(k * line_hz, width), 2) / 5;
    EXPECT_NEAR(band.reference / reference, 2 / (kRate * double(n)), 1e-9 * 2 / (kRate * double(n)));
    const double f10 = falls_to(0.1, reference, width), f20 = falls_to(0.01, reference, width);
    EXPECT_GE(*band.f10_hz, f10);
    EXPECT_LT(*band.f10_hz, f10 + line_hz);
    EXPECT_GE(*band.f20_hz, f20);
    EXPECT_LT(*band.f20_hz, f20 + line_hz);
    // The continuous pulse: 10 dB at 1.019 / T, 20 dB at 1.303 / T, closely for a pulse of many samples.
    if (width >= 50) {
      EXPECT_NEAR(*band.f10_hz * t_s, 1.019, 0.01);
      EXPECT_NEAR(*band.f20_hz * t_s, 1.303, 0.01);
    }
    // The first zero at 1.5 / T: the smallest line between the 20 dB frequency and 2 / T.
    const auto first = gff.begin() + static_cast<std::ptrdiff_t>(*band.f20_hz / line_hz);
    const auto last = gff.begin() + static_cast<std::ptrdiff_t>(2 / t_s / line_hz);
    EXPECT_EQ(double(std::min_element(first, last) - gff.begin()) * line_hz, 1.5 / t_s);
  }
}

}  // namespace
}  // namespace qv::frf
