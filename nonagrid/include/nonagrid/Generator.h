// The puzzle generator: fills a random layout of the level's type, solves it by logic, rates it and keeps the
// unique candidate nearest to the type's difficulty band. The result is left in the engine.
#pragma once

int PuzzleTypeForLevel(int level);
int GeneratePuzzle(int level);
// The number of givens of a solvable candidate, or 0 when the attempt failed.
int BuildCandidatePuzzle(int type, int layout, int* effort);
// The band 0 (easiest) to 5; the distance from the type's band when asked for.
int RateDifficulty(int givens, int type, int* distance, int effort);
