/*
 * Walks the argument list from FNext, turning each word into a TArgument. TakeValue lets the
 * caller take the following word as the value of a pending option.
 */
#include "tools/CommandLine.h"

bool TArguments::Next(TArgument& Argument) {
    if (FNext >= FArgs.size()) return false;
    Argument = TArgument();
    Argument.Text = FArgs[FNext++];
    const std::string& A = Argument.Text;
    // Only the first "--" ends the options, and it is not returned itself; the word after it is.
    // Any later "--" is an operand.
    if (A == "--" && !FOptionsEnded) {
        FOptionsEnded = true;
        return Next(Argument);
    }
    if (FOptionsEnded || A.size() < 2 || A[0] != '-') {
        Argument.Operand = true;
        Argument.Value = A;
        return true;
    }
    Argument.Name = A;
    if (A.compare(0, 2, "--") == 0) {
        const std::size_t Eq = A.find('=');
        if (Eq == std::string::npos) return true;
        Argument.Name = A.substr(0, Eq);
        Argument.Value = A.substr(Eq + 1);
        Argument.Inline = true;
    } else if (A.size() > 2) {
        Argument.Name = A.substr(0, 2);
        Argument.Value = A.substr(2);
        Argument.Inline = true;
    }
    return true;
}

bool TArguments::TakeValue(TArgument& Argument) {
    if (FNext >= FArgs.size()) return false;
    Argument.Value = FArgs[FNext++];
    return true;
}
