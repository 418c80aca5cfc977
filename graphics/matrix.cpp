// Matrix algebra on float32, results in place.
#include "graphics/matrix.h"
#include "kernel/kernel.h"

#include <cmath>

void Matrix_Identity(Matrix *m) {
    *m = {1, 0, 0, 1, 0, 0};
}

void Matrix_Default(Matrix *m) {
    *m = {1, 0, 0, -1, 0, 0};
}

// Shifts in m's own coordinates, before m itself applies: with a = 2 and tx = 10, a shift of 3
// along x gives tx = 16.
void Matrix_Translate(Matrix *m, float tx, float ty) {
    m->tx += m->a * tx + m->c * ty;
    m->ty += m->b * tx + m->d * ty;
}

void Matrix_Scale(Matrix *m, float sx, float sy) {
    m->a *= sx;
    m->b *= sx;
    m->c *= sy;
    m->d *= sy;
}

// The rotation takes effect before m. Each new entry mixes two old ones, hence the copy.
void Matrix_Rotate(Matrix *m, float degrees) {
    float angle = float(degrees * 0.017453292519943295);
    double cosine = cos(double(angle)), sine = sin(double(angle));
    Matrix r = *m;
    m->a = float(cosine * r.a + sine * r.c);
    m->b = float(cosine * r.b + sine * r.d);
    m->c = float(cosine * r.c - sine * r.a);
    m->d = float(cosine * r.d - sine * r.b);
}

// Works from a copy of m because the results need its old entries. n must be a different object,
// since it is still read after m has begun to change.
void Matrix_Concat(Matrix *m, const Matrix *n) {
    Matrix r = *m;
    m->a = n->a * r.a + n->b * r.c;
    m->b = n->a * r.b + n->b * r.d;
    m->c = n->c * r.a + n->d * r.c;
    m->d = n->c * r.b + n->d * r.d;
    m->tx = n->tx * r.a + n->ty * r.c + r.tx;
    m->ty = n->tx * r.b + n->ty * r.d + r.ty;
}

void Matrix_Transform(const Matrix *m, float *x, float *y) {
    float px = *x, py = *y;
    *x = m->a * px + m->c * py + m->tx;
    *y = m->b * px + m->d * py + m->ty;
}

void Matrix_DTransform(const Matrix *m, float *x, float *y) {
    float px = *x, py = *y;
    *x = m->a * px + m->c * py;
    *y = m->b * px + m->d * py;
}

void Matrix_IDTransform(const Matrix *m, float *x, float *y) {
    float det = m->a * m->d - m->c * m->b;
    if (det == 0) return;
    float px = *x, py = *y;
    *x = (m->d * px - m->c * py) / det;
    *y = (m->a * py - m->b * px) / det;
}

// The translation comes off first, so with a singular m the point still ends up shifted by it.
void Matrix_ITransform(const Matrix *m, float *x, float *y) {
    *x -= m->tx;
    *y -= m->ty;
    Matrix_IDTransform(m, x, y);
}

namespace {

void InvertGeneral(Matrix *m, float det) {
    Matrix r = *m;
    m->a = r.d / det;
    m->b = -r.b / det;
    m->c = -r.c / det;
    m->d = r.a / det;
    // Uses the inverted a to d just stored, so it must come after them: a scale of 2 with tx = 10
    // gives a = 0.5 and tx = -5.
    m->tx = -(m->a * r.tx + m->c * r.ty);
    m->ty = -(m->b * r.tx + m->d * r.ty);
}

} // namespace

void Matrix_Invert(Matrix *m) {
    float det = m->a * m->d - m->c * m->b;
    if (det != 0) InvertGeneral(m, det);
}

bool Matrix_IsFinite(const Matrix &m) {
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
           std::isfinite(m.tx) && std::isfinite(m.ty);
}

PSNameId Matrix_InvertChecked(Matrix *m) {
    Matrix r = *m;
    // Without b and c the axes invert separately, which avoids a determinant that could underflow:
    // for a = d = 1e-25 the float32 product is 0, yet 1 / a is finite.
    if (r.b == 0 && r.c == 0) {
        if (r.a == 0 || r.d == 0) return PSErr.undefinedresult;
        float a = 1 / r.a, d = 1 / r.d;
        r = {a, 0, 0, d, -r.tx * a, -r.ty * d};
    } else {
        float det = r.a * r.d - r.c * r.b;
        if (det == 0) return PSErr.undefinedresult;
        InvertGeneral(&r, det);
    }
    // A matrix too close to singular for float32 has no usable inverse.
    if (!Matrix_IsFinite(r)) return PSErr.undefinedresult;
    *m = r;
    return 0;
}
