#pragma once
// The parent side of a conversion: one child process per call, its two pipes drained while it runs,
// killed and reaped when it outlives its time limit.
#include <chrono>
#include <string>

#include "convert/convert.h"
#include "core/result.h"

namespace lumaret {

inline constexpr std::chrono::seconds kConvertTimeLimit{120};

// The executable to start as the conversion child: the lean "lumaret-convert" beside the running
// program when it is there, the running program itself otherwise.
Result<std::string> conversion_program();

// Starts `program` "--md-convert-sidecar" `path` and reads its answer within `limit`.
Result<ConvertResult> supervise_conversion(const std::string& program, const std::string& path,
                                           std::chrono::milliseconds limit);

// conversion_program() + supervise_conversion() with the 120 s limit.
Result<ConvertResult> convert_external_file(const std::string& path);

}  // namespace lumaret
