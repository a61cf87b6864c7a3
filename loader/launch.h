// What an image is started with: its name, the arguments of the command line
// and the environment variables the user let through, handed over as
// configuration text that the SDK's start-up code reads back.
//
// Group [VexArgs] holds Count (the arguments after the name) and Arg0 (the
// image's name, set by the loader for every image), Arg1 ... ArgCount; group
// [VexEnv] holds Count and Var1 ... VarCount, each "NAME=value". A value is
// "LENGTH:TEXT": LENGTH the number of bytes it stands for, TEXT those bytes
// with everything but letters, digits and "-_.,:@+~" written as %XX. When
// TEXT would not fit a setting it goes on in Arg1.2, Arg1.3 ... until LENGTH
// bytes are there.
#pragma once

#include <string>
#include <vector>

// The settings of one list as configuration text: "[group]", Count, then
// stem1, stem2 ... for the items.
std::string vexLaunchListText(const char *group, const char *stem, const std::vector<std::string> &items);
// The settings of one value: key and its continuation keys.
std::string vexLaunchValueText(const char *key, const std::string &bytes);

// The text the first image's configuration starts with (the command line's
// arguments and environment); the loader loop's first start takes it.
void vexLaunchSetFirstText(std::string text);
// The first image's text, once: empty afterwards.
std::string vexLaunchTakeFirstText();

// Stores [VexArgs] Arg0: the file name of the image at path (its directory
// left out), just before the image runs.
void vexLaunchNoteImageName(const char *path);
