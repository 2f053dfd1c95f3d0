// The title picture's capture: one background run of the game program that
// plays its opening without a window and writes the frame it shows at 1500,
// kept as the player folder's "art/title.png". The game page decides when a
// run is wanted and shows what came of it; the process, its lock and its
// files are here. Main thread; the run is watched by its own thread.
#pragma once
#include <filesystem>
#include <string>

#include "launcher/game_process.h"

class TitleCapture {
public:
    TitleCapture() = default;
    TitleCapture(const TitleCapture&) = delete;
    TitleCapture& operator=(const TitleCapture&) = delete;
    // A run still under way ends with its owner, and its files with it.
    ~TitleCapture() { stop(); }

    // Starts a run of program on the disc, its files below player's "art"
    // and "cache" folders (made as the player's own, never through a link).
    // False when none started: a folder refused, another launcher's capture
    // holds the folder's lock, the input movie could not be saved or the
    // program did not start.
    bool start(const std::filesystem::path& player, const std::filesystem::path& program, const std::string& disc);

    // Started and not yet followed up.
    bool under_way() const { return under_way_; }
    // The program still runs.
    bool running() const { return process_.running(); }

    enum class Outcome {
        failed,    // the run gave no picture that usable accepts: nothing kept
        kept,      // the picture is the player's art/title.png now (or one was there already)
        not_kept,  // a good picture, but art/title.png could not be saved
    };
    // Once the run has ended: keeps its picture when usable says it is one,
    // and removes the run's files.
    Outcome finish(const std::filesystem::path& player, bool (*usable)(const std::string& picture));

    // Ends a run under way and removes its files.
    void stop();

private:
    void remove_files();

    GameProcess process_;
    bool under_way_ = false;
    std::filesystem::path shot_, movie_, backup_;
};
