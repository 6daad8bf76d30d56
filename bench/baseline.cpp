// The baseline of bench/run_cost.sh's memory measure: a program with nothing
// of Quillmere's own, linked as the program is, that loads the same
// libraries (the C library, and the maths library for one pow), so that what
// the loader and the libraries take is measured apart from the program.
#include <cmath>

int main(int argc, char** /*argv*/) {
  // From the argument count, so that the call is made at run time.
  return std::pow(static_cast<double>(argc), 0.5) > 0.0 ? 0 : 1;
}
