// Sensitivities, units and quantities, and the FRF forms against a known
// single-degree-of-freedom system.
#include "frf/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "frf/spectra.h"

namespace qv::frf {
namespace {

TEST(Sensitivity, ReadsNumbersAndVoltsPerUnitExactly) {
  struct row {
    const char* text;
    double per_unit;  // the double the decimal denotes: dividing by it is numpy's v / 0.00225
    const char* unit;
  };
  // Exact equality demands the double nearest the decimal value in volts; "2.25mV/N" must give the
  // double 0.00225 itself. The prefixes m and u scale, blanks around parts are dropped, a
  // parenthesized unit loses its parentheses, and a bare number leaves the unit empty.
  for (const row& r : {row{"2.25mV/N", 0.00225, "N"}, row{"10.2mV/g", 0.0102, "g"},
                       row{"0.5V/(m/s^2)", 0.5, "m/s^2"}, row{"0.00225", 0.00225, ""},
                       row{" 100 mV / g ", 0.1, "g"}, row{"3.3uV/Pa", 3.3e-6, "Pa"}, row{"1e2mV/N", 0.1, "N"},
                       row{"98.7mV/(m/s)", 0.0987, "m/s"}}) {
    SCOPED_TRACE(r.text);
    const sensitivity s = parse_sensitivity(r.text);
    EXPECT_EQ(s.per_unit, r.per_unit);
    EXPECT_EQ(s.unit, r.unit);
  }
}

TEST(Sensitivity, RefusesWhatCannotBeAScale) {
  // Refused: zero, negative, NaN, infinite or overflowing scales, no number, an unknown prefix, a
  // unit missing or empty after "V/", and a unit with no V. The message must quote the input in
  // single quotes.
  for (const char* text : {"0", "-2.25mV/N", "0mV/N", "nan", "inf", "1e999", "abc", "", "2.25mX/N", "2.25mV",
                           "2.25mV/", "2.25mV/()", "2.25 N"}) {
    SCOPED_TRACE(text);
    try {
      parse_sensitivity(text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("'") + text + "'"), std::string::npos) << e.what();
    }
  }
}

TEST(Units, QuantityOfUnitAndTheUffTypes) {
  using q = quantity;
  struct row {
    const char* unit;
    std::optional<quantity> expected;
    int uff_type;
  };
  // quantity_of_unit gives nullopt for force, volts and the empty unit. uff_data_type maps that to
  // 0, and acceleration, velocity and displacement to 12, 11 and 8.
  for (const row& r : {row{"m/s^2", q::acceleration, 12}, row{"mm/s^2", q::acceleration, 12}, row{"g", q::acceleration, 12},
                       row{"m/s2", q::acceleration, 12}, row{"m/s", q::velocity, 11}, row{"mm/s", q::velocity, 11},
                       row{"m", q::displacement, 8}, row{"mm", q::displacement, 8}, row{"um", q::displacement, 8},
                       row{"N", std::nullopt, 0}, row{"V", std::nullopt, 0}, row{"", std::nullopt, 0}}) {
    SCOPED_TRACE(r.unit);
    EXPECT_EQ(quantity_of_unit(r.unit), r.expected);
    EXPECT_EQ(uff_data_type(quantity_of_unit(r.unit)), r.uff_type);
  }
  // Names the parsers do not know, such as "inertance" and "speed", throw invalid_argument.
  EXPECT_EQ(parse_quantity("velocity"), quantity::velocity);
  EXPECT_EQ(parse_form("mobility"), frf_form::mobility);
  EXPECT_THROW(parse_form("inertance"), std::invalid_argument);
  EXPECT_THROW(parse_quantity("speed"), std::invalid_argument);
}

TEST(Units, ConvertedUnitsAndTheFrfUnit) {
  struct row {
    const char* unit;
    quantity from;
    int k;
    const char* expected;
  };
  // A positive k adds one /s per step. A negative k from acceleration removes a /s where the unit
  // has one, and for g, which has none, appends *s or *s^2; k of 0 leaves the unit as it is.
  for (const row& r : {row{"mm", quantity::displacement, 2, "mm/s^2"}, row{"mm", quantity::displacement, 1, "mm/s"},
                       row{"m/s^2", quantity::acceleration, -1, "m/s"},
                       row{"m/s^2", quantity::acceleration, -2, "m"}, row{"mm/s", quantity::velocity, 1, "mm/s^2"},
                       row{"g", quantity::acceleration, -1, "g*s"}, row{"g", quantity::acceleration, -2, "g*s^2"},
                       row{"um", quantity::displacement, 0, "um"}}) {
    SCOPED_TRACE(std::string(r.unit) + " " + std::to_string(r.k));
    EXPECT_EQ(converted_unit(r.unit, r.from, r.k), r.expected);
  }
  // A response unit with a slash is parenthesized before "/N" and a plain one is not; an empty
  // response unit gives an empty FRF unit.
  EXPECT_EQ(frf_unit("m/s^2", "N"), "(m/s^2)/N");
  EXPECT_EQ(frf_unit("mm", "N"), "mm/N");
  EXPECT_EQ(frf_unit("", "N"), "");
}

// A mass on a spring: receptance 1 / (k - m w^2 + j c w); mobility j w times
// it, accelerance -w^2 times it. Densities made from each form and converted to
// every other give its H1 (= gfx / gff) within rounding, the coherence staying 1,
// and NaN at 0 Hz where the conversion divides.
TEST(Forms, ASingleDegreeOfFreedomInAllThreeForms) {
  // The natural frequency sqrt(8e4 / 2) = 200 rad/s, about 31.8 Hz, lies inside the 65 lines from
  // 0 to 160 Hz in steps of 2.5 Hz.
  const double mass = 2, stiffness = 8e4, damping = 12;
  const std::size_t lines = 65;
  std::vector<double> frequency(lines);
  for (std::size_t i = 0; i < lines; ++i) frequency[i] = 2.5 * double(i);
  auto exact = [&](frf_form form, double f) {
    const double w = 2 * std::numbers::pi * f;
    const std::complex<double> receptance = 1.0 / std::complex<double>(stiffness - mass * w * w, damping * w);
    const std::complex<double> jw(0, w);
    return form == frf_form::receptance ? receptance : form == frf_form::mobility ? jw * receptance
                                                                                   : jw * jw * receptance;
  };
  const frf_form forms[] = {frf_form::receptance, frf_form::mobility, frf_form::accelerance};
  for (frf_form from : forms) {
    for (frf_form to : forms) {
      SCOPED_TRACE(std::string(form_name(from)) + " to " + std::string(form_name(to)));
      averaged_spectra s;
      s.frequency_hz = frequency;
      // With gff = 3, gfx = 3h and gxx = 3|h|², H1 = gfx / gff = h, and |gfx|² / (gff gxx) = 9|h|²
      // / 9|h|² = 1.
      s.gff.assign(lines, 3.0);
      for (std::size_t i = 0; i < lines; ++i) {
        const std::complex<double> h = exact(from, frequency[i]);
        s.gfx.push_back(3.0 * h);
        s.gxx.push_back(3.0 * std::norm(h));
      }
      // k is the power of jω between the source quantity and the target form; convert_to_form
      // rewrites gxx and gfx in place.
      const int k = form_order(to) - quantity_order(form_quantity(from));
      convert_to_form(s.frequency_hz, k, s.gxx, s.gfx);
      const estimates h = estimate(s);
      // A negative k divides by jω, so the 0 Hz line becomes NaN in gxx and in both parts of H1.
      // For k ≥ 0 that line must be exact: 1 / stiffness for receptance and 0 for the other two
      // forms.
      if (k < 0) {
        EXPECT_TRUE(std::isnan(h.h1[0].real()) && std::isnan(h.h1[0].imag()) && std::isnan(s.gxx[0]));
      } else {
        EXPECT_EQ(h.h1[0], exact(to, 0));
      }
      for (std::size_t i = 1; i < lines; ++i) {
        const std::complex<double> want = exact(to, frequency[i]);
        EXPECT_LE(std::abs(h.h1[i] - want), 1e-13 * std::abs(want)) << frequency[i] << " Hz";
        EXPECT_NEAR(h.coherence[i], 1, 1e-13) << frequency[i] << " Hz";
      }
    }
  }
}

// derivative_factor(f, k) equals (j 2π f)^k, and exact equality fixes the rounding of each power;
// k = -2 must equal -(1/w)·(1/w).
TEST(Forms, DerivativeFactorsAreExactPowersOfJOmega) {
  const double w = 2 * std::numbers::pi * 10;
  EXPECT_EQ(derivative_factor(10, 0), std::complex<double>(1, 0));
  EXPECT_EQ(derivative_factor(10, 1), std::complex<double>(0, w));
  EXPECT_EQ(derivative_factor(10, 2), std::complex<double>(-w * w, 0));
  EXPECT_EQ(derivative_factor(10, -1), std::complex<double>(0, -1 / w));
  EXPECT_EQ(derivative_factor(10, -2), std::complex<double>(-(1 / w) * (1 / w), 0));
  // At 0 Hz a negative power gives NaN and a positive one gives 0.
  EXPECT_TRUE(std::isnan(derivative_factor(0, -1).real()));
  EXPECT_EQ(derivative_factor(0, 2), std::complex<double>(0, 0));
}

}  // namespace
}  // namespace qv::frf
