// The railway's map: a grid of track-piece values that draws itself in isometric projection
// around a centre cell, with the train drawn right after the cell it stands on.
#pragma once

class Train;

// What the map asks of its owner while it draws: the train standing on a cell. The game is one;
// the map knows no more of it, so the two do not call each other.
class TrainLocator {
  public:
    virtual ~TrainLocator() {}
    // The train when it stands on (column, row), else null.
    virtual Train* FindTrainAt(int column, int row) = 0;
};

class RailwayMap {
  public:
    explicit RailwayMap(TrainLocator* owner) : owner(owner) {}
    virtual ~RailwayMap();

    // Discards every cell and makes a w x h map of zeros.
    virtual void Resize(int w, int h);
    // Positions outside the map are ignored.
    virtual void SetCell(int column, int row, int value);
    // 0 outside the map.
    virtual int GetCell(int column, int row);
    // Draws the map around cell (cx, cy); pictures holds one graph per cell value.
    virtual void Draw(int* pictures, int cx, int cy);

  private:
    bool Contains(int column, int row) const;

    TrainLocator* owner;
    int width = 1;
    int height = 1;
    int* cells = nullptr;  // width x height values, row by row; null until the first Resize
};
