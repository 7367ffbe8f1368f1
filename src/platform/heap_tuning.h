#pragma once
// The heap's settings for a process that runs many jobs at once.
//
// Each job thread allocates from a heap of its own, which by default grows by exactly
// what each new allocation needs and takes a buffer of 128 KB or more from the system
// (and gives it back) one at a time. Every such step is a system call that locks the
// whole process's address space, and while it holds that lock every other thread's page
// faults wait: sixteen jobs filling their buffers at once then queue behind each other.
// TuneHeapForParallelJobs has each heap grow in steps of 4 MB and keeps buffers of up
// to 4 MB in the heaps, which give memory back to the system once 8 MB lie free at
// their top (so sixteen job heaps keep at most some 128 MB they no longer use). Memory
// that is reserved but never written costs no resident memory.
//
// Call it first thing in main, before any thread starts. Does nothing where the C
// library has no such settings.

namespace velmira {

void TuneHeapForParallelJobs();

} // namespace velmira
