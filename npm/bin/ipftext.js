#!/usr/bin/env node
// The ipftext program, compiled to WebAssembly, on the files of this
// machine: the same options, messages, output and exit statuses as the
// native program (see `ipftext --help`). It runs on one thread.
"use strict";
require("../ipftext-program.js");
