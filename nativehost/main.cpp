// corvane-native-host: started by a browser for the Corvane extension. Reads the
// extension's messages from standard input and answers each on standard output,
// until the browser closes the channel. Diagnostics go to standard error (the
// browser's log); standard output carries nothing but answers.
#include "nativehost/NativeHost.h"
#include "nativehost/NativeMessaging.h"
#include "platform/base/Paths.h"
#include "platform/base/ProgramLayout.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    // Whatever a library might print must not reach the browser's channel.
    const int answers = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    TNativeHost host(TNativeHost::BrowserOf(argc, argv), ProgramCommand(),
                     JoinPath(RuntimeFolder(), "instance.socket"));
    std::string text;
    for (;;) {
        switch (ReadNativeMessage(STDIN_FILENO, text)) {
        case TNativeRead::Message:
            if (!WriteNativeMessage(answers, host.Answer(text)))
                return 1;
            continue;
        case TNativeRead::End:
            return 0;
        case TNativeRead::TooLarge:
            std::fputs("corvane-native-host: a message longer than 1 MiB was refused\n", stderr);
            WriteNativeMessage(answers, HostAnswerJson(false, "the message is longer than 1 MiB"));
            return 1;
        case TNativeRead::Broken:
            std::fputs("corvane-native-host: the channel ended inside a message\n", stderr);
            return 1;
        }
    }
}
