#pragma once
// A program's arguments one at a time, in the usual style: words that do not start with "-"
// (a lone "-" too, and everything after "--") are operands; "--name=value" and "-nVALUE"
// carry their value, and an option that wants one and has none takes the next argument.

#include <string>
#include <vector>

struct TArgument {
    bool Operand = false;
    std::string Text;    // the argument as given
    std::string Name;    // an option's name: "--dir", "-d"
    std::string Value;   // an operand, or the value an option carried
    bool Inline = false; // the option carried a value
};

class TArguments {
public:
    // Args: the program's name first.
    explicit TArguments(const std::vector<std::string>& Args) : FArgs(Args) {}
    // The next argument; false after the last.
    bool Next(TArgument& Argument);
    // The value of an option that carried none: the next argument; false when none is left.
    bool TakeValue(TArgument& Argument);

private:
    const std::vector<std::string>& FArgs;
    std::size_t FNext = 1;
    bool FOptionsEnded = false;
};
