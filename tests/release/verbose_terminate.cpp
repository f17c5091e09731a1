// A program built to fail check-terminate-handler: linked with libstdc++'s
// default terminate handler, which carries the verbose handler's texts and
// the demangler. The release test runs the check on it to show that the
// check finds them.
#include <exception>

int main(int argc, char**) {
  // Behind a condition the compiler cannot see through, so that the handler
  // is linked in without ever running.
  if (argc > 99) {
    std::terminate();
  }
  return 0;
}
