// The railway's one train: a map position and a heading, moved a cell at a time and drawn
// with the picture for its screen axis.
#pragma once

class Train {
  public:
    Train() : direction(0) {}
    virtual ~Train() {}

    virtual void SetDirection(int value);
    virtual int GetDirection();
    virtual void SetX(int value);
    virtual void SetY(int value);
    virtual void SetPosition(int column, int row);
    virtual int GetX();
    virtual int GetY();
    // One step each, in direction order 0 to 7: direction d is the step at position d.
    virtual void StepNorth();
    virtual void StepNorthEast();
    virtual void StepEast();
    virtual void StepSouthEast();
    virtual void StepSouth();
    virtual void StepSouthWest();
    virtual void StepWest();
    virtual void StepNorthWest();
    virtual void SetPictures(int* graphs);
    // Draws the train with its picture's top-left corner at (sx, sy).
    virtual void Draw(int sx, int sy);

  private:
    void Move(int direction);

    int direction;            // 0 to 7, or 8 when stopped
    int x = 0;                // column
    int y = 0;                // row
    int* pictures = nullptr;  // four graph handles, owned by the game
};
