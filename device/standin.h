// Marks code that holds a place for behaviour still to be built, saying what
// replaces it. It compiles to nothing, at namespace or block scope:
//   VEX_STANDIN("the callback module drains the queue here");
// `git grep VEX_STANDIN` lists what is left to do.
#pragma once

#define VEX_STANDIN(what) static_assert(sizeof(what) > 1, "a stand-in says what replaces it")
