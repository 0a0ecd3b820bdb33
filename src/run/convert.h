// The conversion, with the parallel rendering's way of starting threads and
// taking memory replaceable: for tests that make them fail.
#pragma once

#include <ipftext.h>

#include "run/plan.h"

namespace ipf {

Result convert_with_hooks(const uint8_t* file, size_t size, const Settings& settings, Sink& sink,
                          const Tuning& tuning, const RenderHooks& hooks) noexcept;

}  // namespace ipf
