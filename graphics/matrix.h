// Matrices of the graphics engine.
#pragma once

#include "kernel/objects.h"

// (x, y) maps to (a*x + c*y + tx, b*x + d*y + ty). Concatenating M onto N gives M x N.
struct Matrix {
    float a, b, c, d, tx, ty;
};

void Matrix_Identity(Matrix *m);
void Matrix_Default(Matrix *m);
void Matrix_Translate(Matrix *m, float tx, float ty);
void Matrix_Scale(Matrix *m, float sx, float sy);
void Matrix_Rotate(Matrix *m, float degrees);
void Matrix_Concat(Matrix *m, const Matrix *n); // m = n x m
void Matrix_Transform(const Matrix *m, float *x, float *y);
void Matrix_DTransform(const Matrix *m, float *x, float *y);
void Matrix_IDTransform(const Matrix *m, float *x, float *y); // unchanged when singular
void Matrix_ITransform(const Matrix *m, float *x, float *y);
void Matrix_Invert(Matrix *m); // unchanged when singular
bool Matrix_IsFinite(const Matrix &m);
// The inverse for invertmatrix: 0, or undefinedresult (m unchanged) when m is singular.
PSNameId Matrix_InvertChecked(Matrix *m);
