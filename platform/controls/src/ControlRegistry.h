// The class registration function of each control family, listed in ControlClasses.cpp.
#pragma once

namespace plat {
}  // namespace plat
