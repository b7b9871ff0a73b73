// The process's memory allocator, for a program that keeps a long list.
#pragma once

// Blocks of 64 KiB and more are mapped from the system and given back when
// freed, whatever sizes were freed before. The allocator otherwise raises
// that bound to the largest block freed so far (the libraries free blocks of
// a megabyte while probing), after which every probe's buffers come from the
// heap and leave holes between the rows kept after them: a queued row then
// cost twice its own memory. Call once at start, before any thread starts.
void KeepLargeBlocksOffTheHeap();

// Gives the free pages between the blocks still in use back to the system:
// after work that freed much more than it keeps (adding a folder's files).
void ReturnFreedMemory();
