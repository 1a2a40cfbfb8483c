#pragma once

#include <QString>

// Completion of mifare-cli's command line in bash, made from the table of commands: the
// commands, each command's options, the values some options take, and card files by their
// suffix. The build writes it with `mifare-cli --bash-completion`, and the package installs it.
namespace mifare::completion {

QString bashScript();

} // namespace mifare::completion
