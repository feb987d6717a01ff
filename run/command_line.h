// The command line of tty86: one argument, the image, or one of the options that answer at once.
#pragma once

#include "host/host.h"

namespace tty86 {

// The version of tty86, as --version prints it.
const char* tty86_version();

// The image path of the command line. For --help (-h) and --version the answer goes to standard
// output and the result is null: the program ends with status 0. Any other argument that starts
// with '-', and a count other than one image, end the run with the usage line; "--" ends the
// options, so that an image whose name starts with '-' can still be named.
const char* image_argument(int argc, char** argv, Host& host);

}  // namespace tty86
