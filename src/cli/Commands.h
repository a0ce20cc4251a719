// The subcommands of `corvela`; each takes the arguments after its name.
#pragma once

namespace corvela::cli {

int RunCompile(int argc, char** argv, int first);
int RunScan(int argc, char** argv, int first);
int RunConvert(int argc, char** argv, int first);
int RunHistory(int argc, char** argv, int first);
int RunSearchCommand(int argc, char** argv, int first);

}  // namespace corvela::cli
