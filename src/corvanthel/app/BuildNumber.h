#pragma once
// The number of this build, as About shows it: the one the build was given
// (CORVANTHEL_BUILD_NUMBER), else the commit count of the tree it was built from; empty
// when neither was known. Its source is written by the build (cmake/BuildNumber.cmake).

namespace corvanthel::app {

const char* buildNumber();

}  // namespace corvanthel::app
