// How the program's heap grows: a start reads a list of tens of thousands of downloads, some kilobytes of small
// objects each, and a page fault for every 4 KiB of them costs more than reading the list.
#pragma once

// The heap grows in large steps from now on, and the step it takes now is backed by huge pages where the system
// lets a program ask for them. Called once at the start, before the lists are read.
void GrowHeapInLargeSteps();
