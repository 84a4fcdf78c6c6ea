// The curves of a result folder as the pictures draw them: every file of the
// folder read and checked, the values turned into the numbers drawn (dB or
// as they are, nan and what a log scale cannot show left out), and the marks
// of the pictures (the range, the peak, and for quorvid-frf the band as
// frf.info records it; for quorvid-modes the poles of the stabilisation
// diagram and the modes as stabilisation.csv and modes.csv record them, and
// the measured and resynthesised FRFs of fit.csv).
//
//   const folder_kind kind = kind_of(folder);        // throws refusal
//   const curves c = read_curves(folder, kind, view);  // throws refusal
//
// A folder's name is used as given (the caller resolves it); messages name
// its files as FOLDER/NAME.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qv::plot {

// What stops the pictures: an exit status and its message lines (without
// the program's name).
struct refusal {
  int status;
  std::vector<std::string> lines;
};

enum class folder_kind { quorvid, frf, modes };

// The result files of quorvid that are drawn, in the order a run creates them.
inline constexpr const char* kQuorvidFiles[] = {"fft_1.out",     "fft_full_1.out", "fft_full_2.out",
                                                "coherence.out", "H1_mp.out",      "H2_mp.out"};

// The most hits the hits picture draws: past it the curves and their key
// cannot be told apart, and gnuplot reads the data once per curve.
inline constexpr std::size_t kMostHitsDrawn = 10;

// The values a log axis of gnuplot draws: it takes a value above half the
// largest double for none, and its autoscaled range, which ends at powers of
// ten, for none when one of them is not a normal double.
inline constexpr double kLogTop = 1e300, kLogBottom = 1e-300;

// What the options choose of the drawing.
struct view {
  std::optional<double> fmin{}, fmax{};
  bool db = false;
  bool cut_band = false;
};

// One point of a modes folder's fit picture: "f measured synthesised" lines.
struct fitted_point {
  std::string role;  // "driving" or "worst"
  std::string dof;   // as modes.info names it, "5:+Z"
  std::string fit_error;  // modes.info's fit_error_DOF, "" when absent
  std::string magnitude{}, phase{};
  std::size_t magnitude_points = 0;
};

// What a quorvid-modes folder's pictures draw.
struct modes_curves {
  int max_order = 0;
  std::string poles[6];  // "f order" lines per pole status, in the order of modal::kStatusNames
  std::size_t pole_counts[6] = {};
  std::string sum;       // "f sum" lines: the sum of the FRFs' magnitudes
  std::size_t sum_points = 0;
  std::vector<double> mode_hz;  // modes.csv's frequencies within the range
  std::vector<fitted_point> points;  // the driving point (when there is one), then the worst-fitted one
  std::string form;                  // modes.info's: accelerance, mobility, receptance or unknown
};

// Text of the data lines of one curve file: "x y ..." lines, NaN for a value
// not drawn, an empty line where the pen is lifted.
struct curves {
  folder_kind kind = folder_kind::quorvid;
  double xmin = 0, xmax = 0, df = 0;
  std::string magnitude, phase, coherence, spectra, hits;
  std::size_t magnitude_points = 0, force_points = 0, response_points = 0;
  // On a log scale, the power of ten by which a panel's values are divided
  // as drawn: 0 unless they reach past what gnuplot's log axis can hold
  // (kLogTop, kLogBottom). force: also the hits of quorvid-frf.
  int magnitude_decade = 0, force_decade = 0, response_decade = 0;
  std::optional<double> peak_hz, peak_y;  // the marked peak, where it is drawn
  // quorvid-frf: the band and the window as frf.info records them.
  bool info = false, no_band = false;
  std::string force_unit{}, response_unit{};  // frf.info's units: the pictures' when none is given
  std::optional<double> f10_hz, f20_hz, shade_from;
  std::vector<bool> dropped;  // per hit of hits.csv
  // The hits drawn (indexes into dropped), spread evenly from the first to
  // the last when there are more than kMostHitsDrawn; c.hits holds their
  // columns, in this order, after the average.
  std::vector<std::size_t> drawn_hits;
  std::optional<double> exp_decay_per_s, added_damping;
  modes_curves modes{};  // quorvid-modes
  // quorvid-frf impact runs with hits_time.csv: "t force_window
  // response_window force_1 response_1 ..." lines of the records, the force
  // panel's end (past the pulses and the force window) and the record's.
  std::string times;
  std::vector<bool> time_dropped;  // per hit of hits_time.csv
  std::vector<std::size_t> time_drawn_hits;  // as drawn_hits, of hits_time.csv: their columns in times
  double pulse_view_end_s = 0, record_end_s = 0;
  std::string response_channel_unit{};  // frf.info's unit of the response samples, where --form changed it
};

// Which program's results the folder holds; refuses (4) a folder of none or
// of both.
folder_kind kind_of(const std::string& folder);

// Reads and checks the folder's results; refuses with 4 (a file missing,
// unreadable, short, of another run, or holding what is not a number) or 2
// (no line in the range).
curves read_curves(const std::string& folder, folder_kind kind, const view& v);

// A frequency with two significant digits of delta f: as fine as the lines.
std::string hz_text(double f, double df);

}  // namespace qv::plot
