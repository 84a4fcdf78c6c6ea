// The names and first lines of quorvid-modes' result files, which its app
// writes and quorvid-plot reads back for the pictures:
//
//   stabilisation.csv  order,frequency_hz,damping_ratio,status (a status of kStatusNames)
//   fit.csv            frequency_hz,sum_magnitude, then per point drawn (the
//                      driving point, when there is one, then the worst-fitted
//                      point) ROLE_measured_re,ROLE_measured_im,ROLE_synthesised_re,ROLE_synthesised_im
//   modes.info         key=value, escaped as frf.info; driving_point and
//                      worst_fit_point name the points of fit.csv, and set_file_N
//                      (with _bytes, _fnv1a64) each other file of the run
#pragma once

namespace qv::modal {

inline constexpr const char* kModesProgram = "quorvid-modes";
inline constexpr const char* kModesInfoName = "modes.info";
inline constexpr const char* kModesCsvName = "modes.csv";
inline constexpr const char* kStabilisationName = "stabilisation.csv";
inline constexpr const char* kFitName = "fit.csv";
// The files of a run beside modes.info, in the order they are put in place.
inline constexpr const char* kModesSetNames[] = {kStabilisationName, kFitName, "shapes.csv", "shapes.uff",
                                                 kModesCsvName};
// The pictures of a modes folder, which a new run's results make stale.
inline constexpr const char* kModesPictureNames[] = {"stabilisation.svg", "stabilisation.png", "stabilisation.table",
                                                     "fit.svg",           "fit.png",           "fit.table"};

inline constexpr const char* kStabilisationHeader = "order,frequency_hz,damping_ratio,status";
inline constexpr const char* kFitHeader = "frequency_hz,sum_magnitude";
inline constexpr const char* kDrivingRole = "driving";
inline constexpr const char* kWorstRole = "worst";

// A pole's status in stabilisation.csv, in the order of pole_status.
inline constexpr const char* kStatusNames[] = {"new", "frequency", "damping", "shape", "stable", "selected"};

}  // namespace qv::modal
