#ifndef KESTRAME_MARKERPOS_H
#define KESTRAME_MARKERPOS_H

// Marker position as the analyser reports it: X (frequency) and Y (level).
struct MarkerPos
{
    double x = 0.0;
    double y = 0.0;
};

#endif
