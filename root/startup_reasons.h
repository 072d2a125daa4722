// Why a start failed, said to a person in English: what is wrong and what to do about it. The
// game's own message box (in the game's language) stays as it is; these words go beside it.
#pragma once
#include <string>
#include <vector>

// After a failed start: the reason, from the first fatal report and what the game folder holds.
// Names files and folders by their real paths. Never empty.
std::string DescribeStartupFailure(void);

// The English words of a report's cause, by its id and text arguments (cp932), for the ids whose
// cause the engine can name: a missing or unreadable file, a damaged pack, memory, the game folder.
// Empty for the others.
std::string DescribeReportReason(int nId, const std::vector<std::string>& args);

// After a run that a fatal error ended: its English words when the first fatal report has them (a
// damaged pack, named with its entry), else empty.
std::string DescribeFatalErrorOfRun(void);

// 1 when the game folder holds nothing a game is made of (no kxbin folder, no pack, no scripts
// alone, no script compiler), else 0.
int GameFolderHoldsNoGame(void);
// The words for a start without a terminal and without a named folder that found no game there:
// the folder looked in and how to open a game.
std::string DescribeNoGameForDesktop(void);
// After the script compiler ran at start-up and failed (nLinkResult 1: it did not compile, could
// not start or ended early; -1: the exchange with it failed): the reason, naming the compiler.
std::string DescribeCompileFailure(int nLinkResult);
