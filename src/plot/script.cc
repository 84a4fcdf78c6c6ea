// The gnuplot script of a set of pictures.
#include "plot/script.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "common/number_text.h"

namespace qv::plot {

namespace {

// Every number written into the script goes through here.
std::string number(double v) { return common::shortest(v); }

// The pictures of a folder: frf and spectra of quorvid; frf, hits with
// hits.csv and time with hits_time.csv, of quorvid-frf.
std::vector<std::string> pictures(const curves& c) {
  if (c.kind == folder_kind::quorvid) return {"frf", "spectra"};
  if (c.kind == folder_kind::modes) return {"stabilisation", "fit"};
  // A quorvid-frf folder always has frf; hits comes only with hits.csv (dropped filled) and time
  // only with hits_time.csv (times filled).
  std::vector<std::string> names = {"frf"};
  if (!c.dropped.empty()) names.emplace_back("hits");
  if (!c.times.empty()) names.emplace_back("time");
  return names;
}

// The key's title of a picture of hits: "" when every hit is drawn.
std::string drawn_note(std::size_t drawn, std::size_t hits) {
  // For example 10 drawn of 25 gives "10 of 25 hits drawn, spread evenly"; 25 of 25 gives no
  // title.
  return drawn < hits ? fmt::format("{} of {} hits drawn, spread evenly", drawn, hits) : std::string();
}

// The constructor builds each fixed plot command and label once from the curves and texts;
// script() then puts the pictures together, and table() reuses the same commands. It keeps
// references to c, t and the data folder, which must outlive it.
class script_writer {
 public:
  script_writer(const curves& c, const script_texts& t, const std::string& data_folder)
      : c_(c), t_(t), data_folder_(data_folder) {
    // The units pass through shown_text, so control bytes and broken UTF-8 are shown as escapes.
    const std::string force_unit = shown_text(t.force_unit), response_unit = shown_text(t.response_unit);
    force_label_ = force_unit.empty() ? "force units" : force_unit;
    response_label_ = response_unit.empty() ? "response units" : response_unit;
    // Both units give "m/s²/N" style text; a force unit "N" alone gives "response units per N";
    // neither gives "response units per force unit".
    h_unit_ = !force_unit.empty() && !response_unit.empty()
                  ? response_unit + "/" + force_unit
                  : response_label_ + " per " + (force_unit.empty() ? "force unit" : force_unit);
    // The force density's unit, "N²/Hz" for a force unit N, else "force units²/Hz".
    density_unit_ = (force_unit.empty() ? "force units" : force_unit) + "²/Hz";
    if (c.peak_hz) {
      // Label number 1 is the peak; draw_frf unsets it after the magnitude panel so the later
      // panels do not repeat it.
      peak_label_ = "set label 1 " + gnuplot_string("peak |H1| at " + hz_text(*c.peak_hz, c.df)) + " at " +
                    number(*c.peak_hz) + ", " + number(*c.peak_y) +
                    " point pointtype 7 pointsize 0.9 offset 1, 0.3 front noenhanced";
    }
    if (c.kind == folder_kind::quorvid) {
      frf_subtitle_ = "Frequency response: H1, H2 and coherence";
      magnitude_title_ = "|H1|, |H2|";
      // Column 2 holds |H1| and column 3 |H2| of magnitude.dat.
      plot_magnitude_ =
          "plot " + data("magnitude") + " using 1:2 with lines linestyle 1 title 'H_1 = G_{ab} / G_{aa}', \\\n"
          "  " + data("magnitude") + " using 1:3 with lines linestyle 2 title 'H_2 = G_{bb} / G_{ba}'";
      plot_force_ = "plot " + data("spectra") + " using 1:2 with lines linestyle 6 title 'force'";
      plot_response_ = "plot " + data("spectra") + " using 1:3 with lines linestyle 5 title 'response'";
      // quorvid has no caption, so its coherence panel reaches down to 0.10 of the screen.
      frf_bottom_ = "0.10";
    } else if (c.kind == folder_kind::modes) {
      const std::string& form = c.modes.form;
      // Any form other than the three known ones, "unknown" included, adds nothing to the fit
      // titles.
      form_title_ = form == "accelerance" || form == "mobility" || form == "receptance" ? form : "";
      // Units only when told: the input's own otherwise, which the files do not name.
      if (t.force_unit.empty() && t.response_unit.empty()) h_unit_.clear();
    } else {
      frf_subtitle_ = "Averaged frequency response: H1, H2, Hv and coherence";
      magnitude_title_ = "|H1|, |H2|, |Hv|";
      plot_magnitude_ =
          "plot " + data("magnitude") + " using 1:2 with lines linestyle 1 title '|H1|' noenhanced, \\\n"
          "  " + data("magnitude") + " using 1:3 with lines linestyle 2 title '|H2|' noenhanced, \\\n"
          "  " + data("magnitude") + " using 1:4 with lines linestyle 7 title '|Hv|' noenhanced";
      // The band above the 20 dB frequency, shaded behind every panel.
      if (c.shade_from) {
        // Object 1 spans shade_from to xmax in data units and the full height in graph units, so
        // it fills every panel it is drawn behind.
        band_ = "set object 1 rectangle from first " + number(*c.shade_from) + ", graph 0 to first " +
                number(c.xmax) + ", graph 1 behind fillcolor rgb '#e6e6e6' fillstyle solid 1.0 noborder";
      }
      // The first case that holds sets the caption: no band, the 20 dB frequency, only the 10 dB
      // one, or frf.info read with neither; without frf.info there is none.
      if (c.no_band) {
        caption_ = "No usable band: the force is not a hammer pulse (a random or shaker test)";
      } else if (c.f20_hz) {
        // A 20 dB frequency with no 10 dB one shows "?" for the 10 dB edge.
        caption_ = "Force density 10 dB down at " + (c.f10_hz ? hz_text(*c.f10_hz, c.df) : std::string("?")) +
                   ", 20 dB down at " + hz_text(*c.f20_hz, c.df) +
                   (t.cut_band ? " (the axis ends there)" : " (shaded above)");
      } else if (c.f10_hz) {
        caption_ = "Force density 10 dB down at " + hz_text(*c.f10_hz, c.df) + ", not 20 dB down within the results";
      } else if (c.info) {
        caption_ = "Force density not 10 dB down within the results";
      }
      if (c.exp_decay_per_s) {
        // The window's line goes under the band's line, or alone when there is no band caption.
        if (!caption_.empty()) caption_ += '\n';
        caption_ += fmt::format("Exponential window, decay {:.4g} 1/s", *c.exp_decay_per_s);
        if (c.added_damping) caption_ += fmt::format(": adds damping ζ = {:.3g} at the peak", *c.added_damping);
      }
      // A higher bottom for the coherence panel leaves room for the caption at screen height
      // 0.045.
      frf_bottom_ = "0.16";
      // The hits in time: per hit its force over the force window, its
      // response over the response window; dropped hits dashed.
      const std::string time_unit =
          c.response_channel_unit.empty() ? response_label_ : shown_text(c.response_channel_unit);
      time_response_label_ = "Response  (" + time_unit + ")";
      plot_pulses_ = "plot " + data("time") +
                     " using 1:2 axes x1y2 with lines linestyle 9 title 'force window (right axis)' noenhanced";
      plot_responses_ = "plot " + data("time") +
                        " using 1:3 axes x1y2 with lines linestyle 9 title 'response window (right axis)' noenhanced";
      for (std::size_t i = 0; i < c.time_drawn_hits.size(); ++i) {
        // The hits' line styles cycle through 10 to 17 by drawn position, so the ninth hit drawn
        // looks like the first.
        const std::size_t hit = c.time_drawn_hits[i], style = 10 + i % 8;
        const std::string look = c.time_dropped[hit] ? fmt::format(" dashtype (6,4) title 'hit {} (dropped)'", hit + 1)
                                                     : fmt::format(" title 'hit {}'", hit + 1);
        // Columns of time.dat: 1 time, 2 force window, 3 response window, then per drawn hit its
        // force and response; the third hit drawn (i = 2) uses columns 8 and 9.
        plot_pulses_ += ", " + data("time") + fmt::format(" using 1:{} with lines linestyle {}", 4 + 2 * i, style) + look;
        plot_responses_ +=
            ", " + data("time") + fmt::format(" using 1:{} with lines linestyle {}", 5 + 2 * i, style) + look;
      }
      time_key_ = drawn_note(c.time_drawn_hits.size(), c.time_dropped.size());
      // One curve per hit after the average; dropped hits dashed.
      plot_hits_ = "plot " + data("hits") + " using 1:2 with lines linestyle 8 title 'average of the kept hits (gff)'";
      for (std::size_t i = 0; i < c.drawn_hits.size(); ++i) {
        const std::size_t hit = c.drawn_hits[i];
        // Column 2 of hits.dat is the average; the i-th drawn hit is column i + 3.
        plot_hits_ += ", " + data("hits") + fmt::format(" using 1:{} with lines linestyle {}", i + 3, 10 + i % 8);
        // Hit numbers are shown from 1, indexes into dropped from 0.
        plot_hits_ += c.dropped[hit] ? fmt::format(" dashtype (6,4) title 'hit {} (dropped)'", hit + 1)
                                     : fmt::format(" title 'hit {}'", hit + 1);
      }
      hits_key_ = drawn_note(c.drawn_hits.size(), c.dropped.size());
    }
  }

  std::string script(const std::vector<std::string>& names, const std::vector<std::string>& temps) const {
    // The gnuplot variables title and x_label are defined once here and used by every picture.
    std::string s = "set encoding utf8\ntitle = " + gnuplot_string(shown_text(t_.title)) + "\nx_label = " +
                    gnuplot_string(fmt::format("Frequency (Hz),  Δf = {:.4g} Hz", c_.df)) + "\n\n";
    // The frequency range holds for every picture; the time picture changes it and end_time_axes
    // puts it back.
    s += "set xrange [" + number(c_.xmin) + ":" + number(c_.xmax) + "]\n";
    s += R"(set mxtics 5
set grid xtics ytics mxtics mytics linetype 1 linecolor rgb '#d0d0d0' linewidth 0.6, linetype 1 linecolor rgb '#ececec' linewidth 0.5
set border 15 linewidth 1
set tics out nomirror front
set key top right box opaque samplen 3 spacing 1.3 width 1
set style line 1 linecolor rgb '#7aa6e0' linewidth 3.2
set style line 2 linecolor rgb '#b91c1c' linewidth 1.3 dashtype (8,5)
set style line 7 linecolor rgb '#2f2f2f' linewidth 1.2 dashtype (2,3)
set style line 6 linecolor rgb '#1f5fbf' linewidth 1.4
set style line 5 linecolor rgb '#c2410c' linewidth 1.4
set style line 3 linecolor rgb '#2b8a3e' linewidth 1.4
set style line 4 linecolor rgb '#5f3dc4' linewidth 1.4
set style line 8 linecolor rgb '#000000' linewidth 2.6
set style line 9 linecolor rgb '#000000' linewidth 1.8
set style line 10 linecolor rgb '#1f77b4' linewidth 1.2
set style line 11 linecolor rgb '#ff7f0e' linewidth 1.2
set style line 12 linecolor rgb '#2ca02c' linewidth 1.2
set style line 13 linecolor rgb '#d62728' linewidth 1.2
set style line 14 linecolor rgb '#9467bd' linewidth 1.2
set style line 15 linecolor rgb '#8c564b' linewidth 1.2
set style line 16 linecolor rgb '#e377c2' linewidth 1.2
set style line 17 linecolor rgb '#17becf' linewidth 1.2
set lmargin at screen 0.12
set rmargin at screen 0.96
)";
    // Finds the temporary path at the same index as the name; names and temps run in parallel, as
    // picture_files orders them.
    const auto temp_of = [&](const std::string& name) -> const std::string& {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return temps[i];
      }
      return names.front();  // not reached: every name drawn is listed
    };
    static constexpr const char* kSvg =
        "set terminal svg size 960,780 dynamic enhanced font 'sans-serif,12' background rgb 'white'";
    static constexpr const char* kPng =
        "set terminal pngcairo size 1200,975 enhanced font 'sans,11' background rgb 'white'";
    for (const std::string& picture : pictures(c_)) {
      // Each picture's SVG is finished by "set output" before its PNG is drawn with the same
      // commands.
      s += std::string(kSvg) + "\nset output " + gnuplot_string(temp_of(picture + ".svg")) + "\n";
      s += draw(picture) + "set output\n";
      if (t_.png) {
        s += std::string(kPng) + "\nset output " + gnuplot_string(temp_of(picture + ".png")) + "\n";
        s += draw(picture) + "set output\n";
      }
    }
    // The tables come after every picture, each a file of its own.
    if (t_.table) {
      for (const std::string& picture : pictures(c_)) {
        const std::string file = gnuplot_string(temp_of(picture + ".table"));
        s += "set print " + file + "\n" + table_header(picture);
        s += "set print\nset table " + file + " append\n" + table(picture);
        // The final "# end" line is what is_whole looks for to judge a table complete.
        s += "unset table\nset print " + file + " append\nprint \"# end\"\nset print\n";
      }
    }
    return s;
  }

 private:
  // How a panel of magnitudes is scaled: log, or dB re 1 unit. A panel with
  // no point to draw gets a fixed range, which autoscaling cannot give it.
  // Values drawn divided by 10^decade say so after the title.
  std::string magnitude_axis(const std::string& unit, std::size_t points, std::string title, int decade) const {
    // The decade note goes only on a log axis; in dB the values are drawn undivided. Decade 3
    // appends " ÷ 1e+3".
    if (decade != 0 && !t_.db) title += fmt::format(" ÷ 1e{:+d}", decade);
    std::string s;
    if (t_.db) {
      // Headroom above the highest value, so the peak marker and its label clear the frame.
      s = "unset logscale y\nset format y \"%g\"\nset mytics 2\nset offsets 0, 0, graph 0.08, 0\n";
      s += "set ylabel " + gnuplot_string(title + "  (dB re 1" + (unit.empty() ? "" : " " + unit) + ")") + " noenhanced\n";
      // An empty panel gets 40 dB about 0 dB, or one decade either side of 1 on a log axis.
      if (points == 0) s += "set yrange [-20:20]\n";
    } else {
      // The %L exponent inside 10^{...} is drawn raised by enhanced text.
      s = "set logscale y\nset format y \"10^{%L}\"\nset mytics 10\n";
      s += "set ylabel " + gnuplot_string(unit.empty() ? title : title + "  (" + unit + ")") + " noenhanced\n";
      if (points == 0) s += "set yrange [0.1:10]\n";
    }
    return s;
  }
  // Puts back the y axis state a magnitude or phase panel left behind, since gnuplot keeps every
  // setting until it is changed.
  static std::string linear_axis() {
    return "unset logscale y\nset autoscale y\nset offsets\nset format y \"%g\"\nset ytics autofreq\n";
  }

  std::string draw(const std::string& picture) const {
    if (picture == "frf") return draw_frf();
    if (picture == "spectra") return draw_spectra();
    if (picture == "stabilisation") return draw_stabilisation();
    if (picture == "fit") return draw_fit();
    if (picture == "time") return draw_time();
    // Any other picture name is drawn as hits.
    return draw_hits();
  }

  // The windows' axis, on the right, and the time axes of the two panels.
  static std::string window_axis() {
    // The right margin moves in to 0.88 to fit the window axis; end_time_axes moves it back to
    // 0.96.
    return "set rmargin at screen 0.88\nset y2range [0:1.05]\nset y2tics 0, 0.25, 1 nomirror\n"
           "set y2label 'Window'\n";
  }
  std::string pulse_axis() const { return "set xrange [0:" + number(c_.pulse_view_end_s) + "]\n"; }
  std::string record_axis() const { return "set xrange [0:" + number(c_.record_end_s) + "]\n"; }
  std::string end_time_axes() const {
    return "unset y2tics\nunset y2label\nset rmargin at screen 0.96\nset xrange [" + number(c_.xmin) + ":" +
           number(c_.xmax) + "]\n";
  }

  // Two panels over time: each hit's force pulse with the force window, and
  // each hit's whole response with the response window.
  std::string draw_time() const {
    // The band rectangle is never drawn on the time picture.
    std::string s =
        "set multiplot title title.\"\\nThe hits in time: the force pulses and the responses\" font ',14' "
        "noenhanced\nunset object 1\n" +
        window_axis() + linear_axis() + "set key top right title " + gnuplot_string(time_key_) +
        " noenhanced\nset format x '%g'\n";
    // The upper panel spans screen heights 0.56 to 0.90 and is zoomed to the pulses; the lower one
    // spans 0.10 to 0.46 over the whole record.
    s += "set tmargin at screen 0.90\nset bmargin at screen 0.56\n" + pulse_axis() +
         "set xlabel " + gnuplot_string("Time from the record's start (s), zoomed to the force pulses") +
         " noenhanced\nset ylabel " +
         gnuplot_string("Force  (" + force_label_ + ")") + " noenhanced\n" + plot_pulses_ + "\n";
    s += "set tmargin at screen 0.46\nset bmargin at screen 0.10\n" + record_axis() +
         "set xlabel " + gnuplot_string("Time from the record's start (s), the whole record") +
         " noenhanced\nset ylabel " +
         gnuplot_string(time_response_label_) + " noenhanced\n" + plot_responses_ + "\n";
    s += "unset multiplot\nset key title ''\n" + end_time_axes() + "unset xlabel\n";
    return s;
  }

  // Three panels over one frequency axis: the magnitudes, the phase, the coherence.
  std::string draw_frf() const {
    // band_ is empty unless the frf folder shades a band, leaving only a blank line.
    std::string s = "set multiplot title title.\"\\n" + frf_subtitle_ + "\" font ',14' noenhanced\n" + band_ + "\n";
    if (!caption_.empty()) {
      s += "set label 2 " + gnuplot_string(caption_) + " at screen 0.5, screen 0.045 center noenhanced\n";
    }
    // Screen heights: magnitudes 0.50 to 0.90, phase 0.29 to 0.48, coherence from frf_bottom_ to
    // 0.27.
    s += "set tmargin at screen 0.90\nset bmargin at screen 0.50\n" + peak_label_ + "\n";
    s += magnitude_axis(h_unit_, c_.magnitude_points, magnitude_title_, c_.magnitude_decade);
    s += "set format x ''\nunset xlabel\nset key\n" + plot_magnitude_ + "\n";
    s += "unset label 1\nunset label 2\n" + linear_axis();
    // A phase range of ±190 keeps the ±180 lines clear of the frame.
    s += "unset key\nset tmargin at screen 0.48\nset bmargin at screen 0.29\nset yrange [-190:190]\n"
         "set ytics -180, 90, 180\nset mytics 3\nset ylabel 'Phase of H1 (deg)'\n";
    s += "plot " + data("phase") + " using 1:2 with lines linestyle 3 title 'phase of H1'\n";
    s += "set tmargin at screen 0.27\nset bmargin at screen " + frf_bottom_ +
         "\nset yrange [0:1.05]\nset ytics 0, 0.25, 1\nset mytics 5\nset ylabel 'Coherence'\n"
         "set format x '%g'\nset xlabel x_label\n";
    s += "plot " + data("coherence") + " using 1:2 with lines linestyle 4 title 'coherence'\n";
    // The band and the axis state are cleared for the next picture.
    s += "unset multiplot\nunset object 1\n" + linear_axis() + "unset xlabel\n";
    return s;
  }

  // Two panels over one frequency axis: the force's and the response's magnitude.
  std::string draw_spectra() const {
    std::string s =
        "set multiplot title title.\"\\nOne-sided spectra of the force and the response\" font ',14' noenhanced\n"
        "unset key\nset tmargin at screen 0.90\nset bmargin at screen 0.52\nset format x ''\nunset xlabel\n";
    s += magnitude_axis(force_label_, c_.force_points, "Force magnitude", c_.force_decade) + plot_force_ + "\n";
    s += "set tmargin at screen 0.49\nset bmargin at screen 0.10\nset format x '%g'\nset xlabel x_label\n";
    // linear_axis runs first so nothing left by the force panel carries over into the response
    // panel.
    s += linear_axis() + magnitude_axis(response_label_, c_.response_points, "Response magnitude", c_.response_decade) +
         plot_response_ + "\n";
    s += "unset multiplot\n" + linear_axis() + "unset xlabel\n";
    return s;
  }

  // The sum of the FRFs' magnitudes on the right-hand axis: log, or dB.
  std::string sum_axis() const {
    const std::string title = "Sum of |H| over the points";
    // Built like magnitude_axis, but on the right-hand y2 axis.
    std::string s = "set y2tics nomirror\n";
    if (t_.db) {
      s += "unset logscale y2\nset format y2 \"%g\"\nset my2tics 2\n";
      s += "set y2label " + gnuplot_string(title + "  (dB re 1" + (h_unit_.empty() ? "" : " " + h_unit_) + ")") +
           " noenhanced\n";
      if (c_.modes.sum_points == 0) s += "set y2range [-20:20]\n";
    } else {
      s += "set logscale y2\nset format y2 \"10^{%L}\"\nset my2tics 10\n";
      s += "set y2label " + gnuplot_string(h_unit_.empty() ? title : title + "  (" + h_unit_ + ")") + " noenhanced\n";
      if (c_.modes.sum_points == 0) s += "set y2range [0.1:10]\n";
    }
    return s;
  }

  // A dashed line at each mode's frequency; numbered above the frame when `numbered`.
  std::string mode_marks(bool numbered) const {
    std::string s;
    for (std::size_t i = 0; i < c_.modes.mode_hz.size(); ++i) {
      const std::string f = number(c_.modes.mode_hz[i]);
      // Arrow i + 1 marks mode i; the labels are numbered from 10, clear of labels 1 and 2.
      s += fmt::format("set arrow {} from first {}, graph 0 to first {}, graph 1 nohead back linecolor rgb '{}' "
                       "dashtype (4,4) linewidth 1\n",
                       i + 1, f, f, numbered ? "#b91c1c" : "#a0a0a0");
      if (numbered) {
        s += fmt::format("set label {} '{}' at first {}, graph 1 center offset 0, 0.7 textcolor rgb '#b91c1c' front\n",
                         i + 10, i + 1, f);
      }
    }
    return s;
  }

  // The poles of every status, each a curve of its own, and the sum behind them.
  std::string plot_poles() const {
    // kStyle and kTitle are indexed by pole status, in the same order as poles and pole_counts.
    static constexpr const char* kStyle[] = {
        "pointtype 6 pointsize 0.45 linecolor rgb '#a8a8a8'",  // new
        "pointtype 8 pointsize 0.6 linecolor rgb '#1f77b4'",   // frequency
        "pointtype 4 pointsize 0.6 linecolor rgb '#ff7f0e'",   // damping
        "pointtype 12 pointsize 0.7 linecolor rgb '#9467bd'",  // shape
        "pointtype 7 pointsize 0.55 linecolor rgb '#2b8a3e'",  // stable
        "pointtype 7 pointsize 1.3 linecolor rgb '#b91c1c'",   // selected
    };
    static constexpr const char* kTitle[] = {"new",    "frequency stable", "frequency and damping stable",
                                             "frequency and shape stable", "stable", "selected: a mode"};
    std::string s = "plot " + data("sum") + " using 1:2 axes x1y2 with lines linecolor rgb '#606060' linewidth 1 "
                    "title 'sum of |H|'";
    for (std::size_t i = 0; i < 6; ++i) {
      // A status with no pole is left out, as data_files writes no file for it, so every plotted
      // file exists.
      if (c_.modes.pole_counts[i] == 0) continue;
      s += ", \\\n  " + data(pole_data(i).c_str()) + " using 1:2 with points " + kStyle[i] + " title '" + kTitle[i] + "'";
    }
    return s;
  }

  static std::string pole_data(std::size_t status) { return std::string("poles_") + std::to_string(status); }

  // The stabilisation diagram: each order's poles by frequency, marked by
  // their status, over the sum of the FRFs' magnitudes; the modes numbered.
  std::string draw_stabilisation() const {
    std::string s = "set title title.\"\\nStabilisation diagram: the poles of each model order\" font ',14' noenhanced\n";
    s += "set tmargin at screen 0.88\nset bmargin at screen 0.22\nset rmargin at screen 0.87\n";
    s += mode_marks(true);
    s += fmt::format("unset logscale y\nset yrange [0:{}]\nset format y \"%g\"\nset ytics autofreq nomirror\n"
                     "set mytics 2\nset ylabel 'Model order'\n",
                     c_.modes.max_order + 1);
    s += sum_axis();
    s += "set format x '%g'\nset xlabel x_label\n"
         "set key at screen 0.5, screen 0.09 center center horizontal maxrows 2 box opaque\n";
    s += plot_poles() + "\n";
    // The key, arrows, labels and right axis are reset so the next picture starts from the common
    // settings.
    s += "set key default\nset key top right box opaque samplen 3 spacing 1.3 width 1\nunset title\nunset arrow\n"
         "unset label\nunset y2tics\nunset y2label\nunset logscale y2\nset rmargin at screen 0.96\n" +
         linear_axis() + "unset xlabel\n";
    return s;
  }

  std::string point_title(const fitted_point& p) const {
    // Any role other than "driving" is titled as the worst-fitted point.
    std::string title = std::string(p.role == "driving" ? "Driving point " : "Worst-fitted point ") + shown_text(p.dof);
    if (!form_title_.empty()) title += " (" + form_title_ + ")";
    double error = NAN;
    if (!p.fit_error.empty() && frf_number(p.fit_error, error)) {
      // A fit_error of "0.0123" shows as "1.23 % rms"; text that is not wholly a number adds
      // nothing.
      title += fmt::format(": fit error {:.3g} % rms", 100 * error);
    }
    return title;
  }

  // Per point drawn, its magnitude and its phase, measured and resynthesised.
  std::string draw_fit() const {
    std::string s = "set multiplot title title.\"\\nMeasured and resynthesised FRFs\" font ',14' noenhanced\n";
    const std::size_t n = c_.modes.points.size();
    // Screen heights of each block: the magnitude panel over the phase panel.
    const double top = 0.86, bottom = 0.10, gap = 0.07, height = (top - bottom - gap * static_cast<double>(n - 1)) / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
      const fitted_point& p = c_.modes.points[i];
      // The magnitude takes the upper 66% of a block, the phase the rest, with 0.01 kept free
      // either side of the split.
      const double block_top = top - static_cast<double>(i) * (height + gap), split = block_top - 0.66 * height;
      s += "set title " + gnuplot_string(point_title(p)) + " noenhanced\n";
      s += fmt::format("set tmargin at screen {}\nset bmargin at screen {}\n", number(block_top), number(split + 0.01));
      s += mode_marks(false);
      s += magnitude_axis(h_unit_, p.magnitude_points, "|H|", 0);
      s += "set format x ''\nunset xlabel\nset key top right\n" + plot_fit_magnitude(i) + "\n";
      s += "unset title\n" + linear_axis();
      s += fmt::format("unset key\nset tmargin at screen {}\nset bmargin at screen {}\nset yrange [-190:190]\n"
                       "set ytics -180, 90, 180\nset mytics 3\nset ylabel 'Phase (deg)'\n",
                       number(split - 0.01), number(block_top - height));
      // Only the lowest phase panel gets the frequency numbers and label.
      if (i + 1 == n) s += "set format x '%g'\nset xlabel x_label\n";
      s += plot_fit_phase(i) + "\n" + linear_axis() + "unset arrow\n";
    }
    s += "unset multiplot\nset key top right\n" + linear_axis() + "unset xlabel\n";
    return s;
  }

  std::string point_data(std::size_t i, const char* what) const {
    return data(("fit_" + std::to_string(i + 1) + "_" + what).c_str());
  }
  std::string plot_fit_magnitude(std::size_t i) const {
    return "plot " + point_data(i, "magnitude") + " using 1:2 with lines linestyle 1 title 'measured', \\\n  " +
           point_data(i, "magnitude") + " using 1:3 with lines linestyle 2 title 'resynthesised'";
  }
  std::string plot_fit_phase(std::size_t i) const {
    return "plot " + point_data(i, "phase") + " using 1:2 with lines linestyle 1 title 'measured', \\\n  " +
           point_data(i, "phase") + " using 1:3 with lines linestyle 2 title 'resynthesised'";
  }

  static bool frf_number(const std::string& text, double& v) {
    // Only text that is a number from its first byte to its last is accepted: "1.5x" is refused.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && end == text.data() + text.size();
  }

  // One panel: the force density of each hit, the band marked.
  std::string draw_hits() const {
    std::string s = "set title title.\"\\nForce density of each hit\" font ',14' noenhanced\n" + band_ + "\n";
    // Arrow and label numbers equal the dB values, 10 and 20.
    for (const auto& [edge, f] : {std::pair{10, c_.f10_hz}, std::pair{20, c_.f20_hz}}) {
      // A mark is drawn only when its frequency lies within the axis; the negated test also skips
      // NaN.
      if (!f || !(*f >= c_.xmin && *f <= c_.xmax)) continue;
      s += fmt::format(
          "set arrow {0} from first {1}, graph 0 to first {1}, graph 1 nohead front linecolor rgb '#808080' "
          "dashtype (3,3)\nset label {0} '{0} dB' at first {1}, graph 0.97 left offset 0.5, 0 front\n",
          edge, number(*f));
    }
    s += "set tmargin at screen 0.90\nset bmargin at screen 0.10\n";
    s += magnitude_axis(density_unit_, c_.force_points, "Force density", c_.force_decade);
    s += "set format x '%g'\nset xlabel x_label\n"
         "# Bottom left, where a hammer's force density never is, clear of the band marks.\n"
         "set key bottom left title " + gnuplot_string(hits_key_) + " noenhanced\n" +
         plot_hits_ + "\n";
    s += "set key top right title ''\nunset title\nunset arrow\nunset label\nunset object 1\n" + linear_axis() +
         "unset xlabel\n";
    return s;
  }

  // The curves of a picture for its table, as the picture plots them; the
  // table writes the values in the axes' formats.
  std::string table(const std::string& picture) const {
    // Seventeen significant digits make each double print with enough digits to round-trip.
    static constexpr const char* kFormat = "set format x \"%.17g\"\nset format y \"%.17g\"\n";
    if (picture == "frf") {
      return magnitude_axis(h_unit_, c_.magnitude_points, magnitude_title_, c_.magnitude_decade) + kFormat + plot_magnitude_ + "\n" +
             linear_axis() + kFormat + "plot " + data("phase") + " using 1:2 with lines linestyle 3 title 'phase of H1'\n" +
             "plot " + data("coherence") + " using 1:2 with lines linestyle 4 title 'coherence'\n";
    }
    if (picture == "spectra") {
      return magnitude_axis(force_label_, c_.force_points, "Force magnitude", c_.force_decade) + kFormat + plot_force_ + "\n" +
             plot_response_ + "\n" + linear_axis();
    }
    if (picture == "stabilisation") {
      return sum_axis() + kFormat + "set format y2 \"%.17g\"\n" + plot_poles() + "\n" +
             "unset y2tics\nunset logscale y2\n" + linear_axis();
    }
    if (picture == "fit") {
      std::string s;
      for (std::size_t i = 0; i < c_.modes.points.size(); ++i) {
        s += magnitude_axis(h_unit_, c_.modes.points[i].magnitude_points, "|H|", 0) + kFormat +
             plot_fit_magnitude(i) + "\n" + linear_axis() + kFormat + plot_fit_phase(i) + "\n";
      }
      return s;
    }
    if (picture == "time") {
      // The time table has no magnitude axis: it sets the two time ranges in turn and restores the
      // frequency axis after them.
      return linear_axis() + kFormat + pulse_axis() + plot_pulses_ + "\n" + record_axis() + plot_responses_ + "\n" +
             end_time_axes();
    }
    return magnitude_axis(density_unit_, c_.force_points, "Force density", c_.force_decade) + kFormat + plot_hits_ + "\n" +
           linear_axis();
  }

  std::string table_header(const std::string& picture) const {
    std::string s = "print '# quorvid-plot: the curves of " + picture + " as gnuplot plots them'\n";
    if (picture == "time") {
      return s + "print '# force axis: 0 " + number(c_.pulse_view_end_s) + " s'\nprint '# response axis: 0 " +
             number(c_.record_end_s) + " s'\n";
    }
    s += "print sprintf('# frequency axis: %.9g %.9g Hz', " + number(c_.xmin) + ", " + number(c_.xmax) + ")\n";
    // The magnitudes' decade is noted for frf, the force's for the others; the response's only for
    // spectra.
    const std::pair<const char*, int> decades[] = {
        {picture == "frf" ? "magnitudes" : "force", picture == "frf" ? c_.magnitude_decade : c_.force_decade},
        {"response", picture == "spectra" ? c_.response_decade : 0}};
    for (const auto& [values, decade] : decades) {
      if (decade != 0 && !t_.db) s += fmt::format("print '# {} divided by 1e{:+d}'\n", values, decade);
    }
    if (c_.kind == folder_kind::modes) {
      std::string modes;
      for (const double f : c_.modes.mode_hz) modes += " " + number(f);
      s += "print '# modes:" + modes + "'\n";
      for (const fitted_point& p : c_.modes.points) s += "print " + gnuplot_string("# " + p.role + " point: " + shown_text(p.dof)) + "\n";
      return s;
    }
    // A quorvid folder's header stops after the frequency axis and the decades.
    if (c_.kind != folder_kind::frf) return s;
    const auto or_none = [](const std::optional<double>& v) { return v ? number(*v) : std::string("none"); };
    s += "print '# 10 dB: " + or_none(c_.f10_hz) + "'\n";
    s += "print '# 20 dB: " + or_none(c_.f20_hz) + "'\n";
    // The shaded band is noted as its two ends, shade_from and xmax.
    s += "print '# shaded: " + (c_.shade_from ? number(*c_.shade_from) + " " + number(c_.xmax) : "none") + "'\n";
    s += "print '# peak: " + or_none(c_.peak_hz) + "'\n";
    return s;
  }

  // A curve's data file, as a gnuplot string.
  std::string data(const char* curve) const { return gnuplot_string(data_folder_ + "/" + curve + ".dat"); }

  const curves& c_;
  const script_texts& t_;
  const std::string& data_folder_;
  std::string force_label_, response_label_, h_unit_, density_unit_;
  std::string peak_label_, band_, caption_, frf_subtitle_, magnitude_title_, frf_bottom_, form_title_;
  std::string hits_key_, time_key_;  // the keys' titles when not every hit is drawn
  std::string plot_magnitude_, plot_force_, plot_response_, plot_hits_, plot_pulses_, plot_responses_;
  std::string time_response_label_;
};

}  // namespace

// Per picture the order is SVG, then PNG, then table; script() finds each temporary path by these
// names.
std::vector<std::string> picture_files(const curves& c, const script_texts& t) {
  std::vector<std::string> names;
  for (const std::string& picture : pictures(c)) {
    names.push_back(picture + ".svg");
    if (t.png) names.push_back(picture + ".png");
    if (t.table) names.push_back(picture + ".table");
  }
  return names;
}

std::vector<std::pair<std::string, const std::string*>> data_files(const curves& c) {
  std::vector<std::pair<std::string, const std::string*>> files;
  for (const auto& [name, text] : {std::pair{"magnitude", &c.magnitude}, std::pair{"phase", &c.phase},
                                   std::pair{"coherence", &c.coherence}, std::pair{"spectra", &c.spectra},
                                   std::pair{"hits", &c.hits}, std::pair{"time", &c.times}}) {
    // A curve with no text gets no file.
    if (!text->empty()) files.emplace_back(std::string(name) + ".dat", text);
  }
  if (c.kind != folder_kind::modes) return files;
  // A modes folder always writes sum.dat, even when empty; the pole files only where the count is
  // not zero, matching plot_poles.
  files.emplace_back("sum.dat", &c.modes.sum);
  for (std::size_t i = 0; i < 6; ++i) {
    if (c.modes.pole_counts[i] > 0) files.emplace_back("poles_" + std::to_string(i) + ".dat", &c.modes.poles[i]);
  }
  for (std::size_t i = 0; i < c.modes.points.size(); ++i) {
    // The fit files are numbered from 1 in the order of the points.
    files.emplace_back("fit_" + std::to_string(i + 1) + "_magnitude.dat", &c.modes.points[i].magnitude);
    files.emplace_back("fit_" + std::to_string(i + 1) + "_phase.dat", &c.modes.points[i].phase);
  }
  return files;
}

std::string gnuplot_script(const curves& c, const script_texts& t, const std::vector<std::string>& temps,
                           const std::string& data_folder) {
  // The names are rebuilt here in the same order as in draw, so they stay parallel to temps.
  return script_writer(c, t, data_folder).script(picture_files(c, t), temps);
}

// ASCII control bytes other than newline and tab, and DEL, become the text \xHH; valid UTF-8 is
// copied whole; each byte of a bad sequence is escaped alone and scanning resumes at the next
// byte.
std::string shown_text(std::string_view text) {
  std::string out;
  const auto escape = [&out](unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f) {
        escape(byte);
      } else {
        out += static_cast<char>(byte);
      }
      ++i;
      continue;
    }
    // A UTF-8 sequence: its length, its code point, and whether XML allows it.
    const std::size_t length = byte >= 0xf0 && byte < 0xf5 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc2 && byte < 0xe0 ? 2 : 0;
    char32_t code = length == 4 ? byte & 0x07 : length == 3 ? byte & 0x0f : byte & 0x1f;
    bool whole = length > 0 && i + length <= text.size() && byte < 0xf5;
    for (std::size_t k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      whole = (next & 0xc0) == 0x80;
      code = (code << 6) | (next & 0x3f);
    }
    // Overlong forms are refused: e0 80 80 decodes to 0, below 0x800, so its first byte is
    // escaped.
    const char32_t least = length == 4 ? 0x10000 : length == 3 ? 0x800 : 0x80;
    // Surrogates, U+FFFE and U+FFFF are escaped along with values past U+10FFFF.
    if (whole && code >= least && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) && code != 0xfffe &&
        code != 0xffff) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      escape(byte);
      ++i;
    }
  }
  return out;
}

std::string gnuplot_string(std::string_view text) {
  std::string out = "\"";
  // Every byte becomes a three-digit octal escape, so a quote, backslash or newline in the text
  // cannot end the string: "A" gives "\101".
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += '\\';
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
  }
  return out + "\"";
}

bool is_whole(const std::string& name, std::string_view end) {
  if (name.ends_with(".svg")) {
    // An SVG counts as whole when "</svg>" lies within its last 16 bytes.
    return end.substr(end.size() > 16 ? end.size() - 16 : 0).find("</svg>") != std::string_view::npos;
  }
  if (name.ends_with(".png")) {
    static constexpr char kIend[] = "\0\0\0\0IEND\xae\x42\x60\x82";
    // The length is given as 12 because the literal holds zero bytes and ends with a 13th, the
    // terminator.
    return end.ends_with(std::string_view(kIend, 12));
  }
  while (end.ends_with('\n')) end.remove_suffix(1);
  return end.ends_with("\n# end") || end == "# end";
}

}  // namespace qv::plot
