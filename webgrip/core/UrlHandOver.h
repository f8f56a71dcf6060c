#pragma once
#include "platform/base/HandOverCodec.h"

#include <string>
#include <vector>

// Hands a URL from a browser library to the program without any shell or command
// line in between. Control characters in the URL are percent-encoded first; every
// other byte arrives as it was.
//
// A running instance gets it over its hand-over socket (RuntimeFolder()/instance.socket)
// and must answer that it took it. With no instance listening, the program at
// programPath is started as `programPath -- URL`, the URL one argument of its own
// (so a leading "-" is never an option), detached from the caller, and only a
// successful exec counts.
//
// False when the URL did not reach the program: no program path, an instance that
// did not take it, an exec that failed. The caller then leaves the link to the browser.
bool HandUrlToProgram(const std::string& url, const std::string& programPath);

// The two routes on their own, for tests.
enum class TInstanceAnswer { Taken, Refused, NoInstance };
TInstanceAnswer HandToRunningInstance(const std::string& url, const std::string& socketPath);
bool StartProgramWithUrl(const std::string& programPath, const std::string& url);

// A browser's hand-over with what it knows besides the URL (the fields travel only
// over the socket, never on a command line). The URL is sent as it is.
TInstanceAnswer HandToRunningInstance(const THandOverFields& fields, const std::string& socketPath);
// Starts programPath with arguments, detached like StartProgramWithUrl, its standard
// input and output on /dev/null. True once the exec succeeded.
bool StartProgramDetached(const std::string& programPath, const std::vector<std::string>& arguments);
