// The train: position, heading, steps and its picture.
#include "train.h"

#include "QvLib.h"
#include "railway_rules.h"

// The heading indexes the step table unchecked, so it must be 0 to 7; the stopped value 8 lies
// past the end. Heading 1 takes (32, 32) to (33, 31), and direction is left as it was.
void Train::Move(int heading) {
    x += railway::kDirectionSteps[heading].dx;
    y += railway::kDirectionSteps[heading].dy;
}

void Train::SetDirection(int value) {
    direction = value;
}
int Train::GetDirection() {
    return direction;
}
void Train::SetX(int value) {
    x = value;
}
void Train::SetY(int value) {
    y = value;
}
void Train::SetPosition(int column, int row) {
    x = column;
    y = row;
}
int Train::GetX() {
    return x;
}
int Train::GetY() {
    return y;
}

void Train::StepNorth() {
    Move(0);
}
void Train::StepNorthEast() {
    Move(1);
}
void Train::StepEast() {
    Move(2);
}
void Train::StepSouthEast() {
    Move(3);
}
void Train::StepSouth() {
    Move(4);
}
void Train::StepSouthWest() {
    Move(5);
}
void Train::StepWest() {
    Move(6);
}
void Train::StepNorthWest() {
    Move(7);
}

// Keeps only the pointer, so the array must outlive its use by Draw.
void Train::SetPictures(int* graphs) {
    pictures = graphs;
}

void Train::Draw(int sx, int sy) {
    if (pictures == nullptr) return;
    // A stopped train (8) gets picture 0; headings 1 and 5 both get picture 2.
    DrawGraphAt(sx, sy, pictures[railway::TrainPictureIndex(direction)], 1);
}
