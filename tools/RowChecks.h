#pragma once
// The check of one row: a local file where the runner would look for it and what it would
// start, or a remote source from what its server answered.

#include "tools/RemoteProbes.h"
#include "tools/SetupIniCheck.h"

void CheckLocalRow(TCheckRow& Row, TIniCheck& Check);
// False when the row is not probed at all (the installer would not ask its server either).
bool RemoteRowNeedsProbe(TCheckRow& Row, TIniCheck& Check);
// Answers: one for each of the row's addresses, in the row's order. The row shows the first
// that answered 200; every other address is weighed against it.
void CheckRemoteRow(TCheckRow& Row, const std::vector<const TRemoteAnswer*>& Answers,
                    TIniCheck& Check);
// The address of a remote source as the job asks for it: without its pin.
std::string AddressOf(const std::string& Source);
