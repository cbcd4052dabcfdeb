#include "exl/exl_output.h"

#include "runtime/files.h"

namespace harpfold {

void openOutput(Run& run, std::string_view outputName) {
  if (openFile(run, run.output, outputName, Access::WriteOnly, CallSite::OutputOpen) == Fault::NoSuchFile) {
    createFile(run, run.output, outputName, CallSite::OutputCreate);
  }
}

}  // namespace harpfold
