// How quorvid opens the files of a run: an input for reading, and an output so
// that from its open on it holds only this run's text.
//
//   int fd = open_input(name);                  // -1 with errno; a folder is EISDIR
//   output_opening o = open_output(name, open_inputs, earlier_outputs, disk);
//   if (o.fd < 0) report(o.same_file_as ? "the same file as ..." : strerror(o.error));
//
// An output whose name is free or a regular file is replaced: a new file is
// created beside it under a temporary name and renamed over it at once (the
// common floor's replacement, committed at open), so a create that fails (too
// many open files, a full file table) leaves the earlier file whole, and a run
// that is killed leaves no text of an earlier run after its own. Any other kind
// of file (a link's target, a device, a pipe), a file that an open input of the
// run is reading, and a file in a folder where nothing can be created, is
// emptied in place. A pipe without a reader is an error (ENXIO), not a wait for
// one. An output that is the same file as an earlier output of the run
// (through a link) is refused before anything is written to it; a character
// device (/dev/null, a terminal) may take several outputs.
//
// Every effect on the disk (create, rename, open, fcntl, ftruncate, and the
// writes and the close of the caller) goes through the disk given, so that a
// test can make any one of them fail.
#pragma once

#include <cstdint>
#include <span>

#include "common/replace_file.h"

namespace qv {

constexpr int kNameSize = 260;  // a name of at most 259 characters and its NUL

// An output the run has opened: the file's identity, and the name it was
// opened by.
struct opened_output {
  uint64_t device, inode;
  char name[kNameSize];
};

// The result of open_output(): a descriptor open for writing, or fd -1 with the
// errno in error, or with same_file_as set (the name of the earlier output
// that this one is, pointing into `earlier`).
struct output_opening {
  int fd = -1;
  int error = 0;
  const char* same_file_as = nullptr;
  uint64_t device = 0, inode = 0;  // of the file opened
};

// Opens name for reading; the descriptor, or -1 with errno set (EISDIR for a
// folder).
int open_input(const char* name);

// Opens name as an output of the run as described above. open_inputs are the
// descriptors of the run's open inputs, earlier the outputs it opened before.
output_opening open_output(const char* name, std::span<const int> open_inputs,
                           std::span<const opened_output> earlier, common::disk& disk);

}  // namespace qv
