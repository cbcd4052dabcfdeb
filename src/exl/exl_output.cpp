// The output's open and the end of a conversion, the same whichever way
// the bytes are copied.
#include "exl/exl_writer.h"
#include "runtime/console.h"
#include "runtime/files.h"

namespace harpfold {

void openExlOutput(Run& run, std::string_view outputName) {
  if (openFile(run, run.output, outputName, Access::WriteOnly, CallSite::OutputOpen) == Fault::NoSuchFile) {
    createFile(run, run.output, outputName, CallSite::OutputCreate);
  }
}

void finishExl(Run& run) {
  printLine(run, "");
  closeFile(run, run.output, CallSite::OutputClose);
  closeFile(run, run.input, CallSite::InputClose);
  printLine(run, "Done.");
}

}  // namespace harpfold
