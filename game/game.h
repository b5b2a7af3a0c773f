// The railway game: starts the engine in an 800 x 600 window, loads the pictures, lays the
// oval and runs the frame loop that draws the map and moves the train every 12 frames.
#pragma once

#include "railway_map.h"
#include "railway_rules.h"

class Train;

class Game : public TrainLocator {
  public:
    Game() = default;
    virtual ~Game() {}

    // False only when the engine failed to start.
    virtual bool Init();
    // Until the window closes or Space is down.
    virtual void Run();
    // Returns the engine shut-down's result.
    virtual int Term();
    // The train when it stands on (column, row), else null.
    Train* FindTrainAt(int column, int row) override;
    virtual void DrawMap(int cx, int cy);
    virtual void StepTrain();

  private:
    int* tilePictures = nullptr;   // 18 graph handles, indexed by cell value
    int* trainPictures = nullptr;  // 4 graph handles
    RailwayMap* map = nullptr;
    Train* train = nullptr;
    railway::TurnTable turn = {};
};
