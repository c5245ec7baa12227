#pragma once
// A test program started by the fault hand-off ("--crash-report <record>") prints what the record says on
// stderr and ends with exit code 1, so that death tests can see the hand-off happened.
namespace CrashRecordPrinter {
// True when the arguments are those of the hand-off; then call print.
bool isHandOff(int argc, char** argv);
int print(const char* recordPath);
} // namespace CrashRecordPrinter
