// The game's start-up, frame loop, train step and shut-down.
#include "game.h"

#include <cstring>

#include "QvLib.h"
#include "railway_map.h"
#include "train.h"

namespace {

constexpr int kBackBuffer = -2;
constexpr int kFramesPerStep = 12;
constexpr int kKeyCount = 256;

// The train's step for a heading, in direction order; a stopped train takes none. (A switch
// rather than a table of member pointers: GCC's bounds sanitizer misreads calls through such
// a table.)
void TakeStep(Train& train, int heading) {
    switch (heading) {
        case 0:
            train.StepNorth();
            break;
        case 1:
            train.StepNorthEast();
            break;
        case 2:
            train.StepEast();
            break;
        case 3:
            train.StepSouthEast();
            break;
        case 4:
            train.StepSouth();
            break;
        case 5:
            train.StepSouthWest();
            break;
        case 6:
            train.StepWest();
            break;
        case 7:
            train.StepNorthWest();
            break;
        default:
            break;
    }
}

}  // namespace

bool Game::Init() {
    ChangeWindowMode(1);
    ChangeScreenMode(railway::kScreenWidth, railway::kScreenHeight, 32, 60);
    if (InitializeLibrary() == -1) return false;
    SetDrawTarget(kBackBuffer);

    // A picture that fails to load keeps -1 in its slot; drawing it later just fails.
    tilePictures = new int[railway::kMapPictureCount];
    for (int i = 0; i < railway::kMapPictureCount; ++i)
        tilePictures[i] = LoadGraphFile(railway::kMapPictureFiles[i], 0);
    trainPictures = new int[railway::kTrainPictureCount];
    for (int i = 0; i < railway::kTrainPictureCount; ++i) {
        trainPictures[i] = LoadGraphFile(railway::kTrainPictureFiles[i], 0);
    }

    map = new RailwayMap(this);
    map->Resize(railway::kMapSize, railway::kMapSize);
    for (int i = 0; i < railway::kStraightLength; ++i) {
        for (int column : railway::kStraightColumns) {
            map->SetCell(column, railway::kStraightFirstRow + i, railway::kStraightValue);
        }
    }
    for (const railway::TrackCell& cell : railway::kCurveCells)
        map->SetCell(cell.column, cell.row, cell.value);

    train = new Train();
    train->SetPosition(railway::kCentre, railway::kCentre);
    train->SetPictures(trainPictures);

    railway::FillTurnTable(turn);
    return true;
}

void Game::Run() {
    int counter = kFramesPerStep;
    char keys[kKeyCount];
    for (;;) {
        if (ProcessMessage() == -1) break;
        DrawMap(railway::kCentre, railway::kCentre);
        FlipOutputScreen();
        if (--counter == 0) {
            counter = kFramesPerStep;
            StepTrain();
        }
        // A key read that starts input leaves the array as it was: start from all keys up.
        std::memset(keys, 0, sizeof keys);
        GetKeyStateArray(keys);
        if (keys[QV_KEY_SPACE] == 1) break;
    }
}

int Game::Term() {
    // The graphs themselves go with the engine's shut-down.
    delete[] tilePictures;
    tilePictures = nullptr;
    delete[] trainPictures;
    trainPictures = nullptr;
    return TerminateLibrary();
}

Train* Game::FindTrainAt(int column, int row) {
    if (train == nullptr || train->GetX() != column || train->GetY() != row) return nullptr;
    return train;
}

void Game::DrawMap(int cx, int cy) {
    if (map != nullptr) map->Draw(tilePictures, cx, cy);
}

void Game::StepTrain() {
    if (map == nullptr || train == nullptr) return;
    const int piece = map->GetCell(train->GetX(), train->GetY());
    const int heading = railway::NextDirection(turn, piece, train->GetDirection());
    train->SetDirection(heading);
    TakeStep(*train, heading);
}
