// The operators of the graphics state and the matrices.
#include "graphics/graphics_internal.h"
#include "graphics/gstate.h"
#include "graphics/matrix.h"
#include "graphics/psgraph_codes.h"
#include "graphics/psgraph_state.h"
#include "kernel/kernel.h"

namespace {

// Carries out the operators that save, restore and swap the graphics state, and those that build,
// combine and apply matrices. An operator checks its operands first, works on a local Matrix, and
// takes its operands off the stack only once nothing can fail any more, so an error leaves them in
// place. GC holds the current state they share, with the CTM as the default matrix of the
// transformations. Operand 0 is the top of the stack, so operands are numbered in the reverse of
// the order they were written. Operators that differ little share one body and are told apart by
// code.
PSObject GStateObject(GState *g) {
    PSObject object = PS_makeobject(kExtendedType, g->header.flags & kPSGlobal);
    object.value.extended = &g->header;
    return object;
}

// The pointer is tested before the type behind it is read, so an extended object without a record
// answers false.
bool IsGState(const PSObject &object) {
    return PS_type(object) == kExtendedType && object.value.extended &&
           object.value.extended->type == GStateTypeId;
}

// Undoes what GStateObject did with &g->header, so header has to stay the first member of GState.
// Call it only after IsGState has answered true; the cast itself checks nothing.
GState *GStateOf(const PSObject &object) {
    return reinterpret_cast<GState *>(object.value.extended);
}

// The CTM becomes m unless that leaves the finite numbers.
PSNameId SetCTM(const Matrix &m) {
    // Tested before the assignment, so a result that overflowed leaves the old CTM in force.
    if (!Matrix_IsFinite(m)) return PSErr.undefinedresult;
    GC.CTM = m;
    return 0;
}

PSNameId NewMatrixObject(const Matrix &m, PSObject *result) {
    *result = PS_newarray(6);
    // PS_newarray reports failure through the type of the object it returns, not through an error
    // name.
    if (PS_type(*result) != kArrayType) return PSErr.VMerror;
    return storematrix(*result, m);
}

// matrix -> matrix filled with m.
PSNameId FillMatrixOperand(const Matrix &m) {
    // The array is operand and result at once: its elements are overwritten and it stays on the
    // stack, so nothing is popped or pushed.
    if (PSNameId error = ps::check({kArrayType})) return error;
    return storematrix(ps::operand(0), m);
}

// translate, scale and rotate: on the CTM, or into a matrix operand made from the identity.
PSNameId Transformation(int code) {
    // A matrix lies on top of the numbers and shifts them by one: in "10 20 matrix translate"
    // operand 1 is 20 and operand 2 is 10. Without it they are operands 0 and 1.
    bool into = ps::operand_count() > 0 && PS_type(ps::operand(0)) == kArrayType;
    int numbers = code == kOpRotate ? 1 : 2;
    if (into) {
        // The count has to be known before the loop reads operands below the matrix.
        if (PSNameId error = ps::need(numbers + 1)) return error;
        for (int i = 1; i <= numbers; ++i)
            if (!ps::is_number(ps::operand(i))) return PSErr.typecheck;
    } else {
        PSNameId error =
            code == kOpRotate ? ps::check({ps::kNumber}) : ps::check({ps::kNumber, ps::kNumber});
        if (error) return error;
    }
    int first = into ? 1 : 0;
    Matrix m;
    if (into)
        Matrix_Identity(&m);
    else
        m = GC.CTM;
    if (code == kOpRotate) {
        Matrix_Rotate(&m, OperandFloat(first));
    } else {
        // y was pushed last, so it lies nearer the top than x.
        float x = OperandFloat(first + 1), y = OperandFloat(first);
        code == kOpTranslate ? Matrix_Translate(&m, x, y) : Matrix_Scale(&m, x, y);
    }
    if (!into) {
        if (PSNameId error = SetCTM(m)) return error;
        ps::pop(numbers);
        return 0;
    }
    if (!Matrix_IsFinite(m)) return PSErr.undefinedresult;
    PSObject matrix = ps::operand(0);
    if (PSNameId error = storematrix(matrix, m)) return error;
    // The numbers and the matrix, three operands for translate and scale or two for rotate, give
    // way to the matrix alone.
    ps::replace(numbers + 1, matrix);
    return 0;
}

// transform, dtransform, itransform, idtransform: x y [matrix] -> x' y'.
PSNameId PointTransform(int code) {
    bool given = ps::operand_count() > 0 && PS_type(ps::operand(0)) == kArrayType;
    Matrix m = GC.CTM;
    int first = 0;
    if (given) {
        if (PSNameId error = ps::check({ps::kNumber, ps::kNumber, kArrayType})) return error;
        PS_arraytomatrix(ps::operand(0), &m);
        first = 1;
    } else if (PSNameId error = ps::check({ps::kNumber, ps::kNumber})) {
        return error;
    }
    float x = OperandFloat(first + 1), y = OperandFloat(first);
    // With the matrix [2 0 0 2 10 10], "3 4" becomes 16 18 by transform but 6 8 by dtransform,
    // which leaves out the translation; the two inverse forms lead back to 3 4.
    switch (code) {
    case kOpTransform:
        Matrix_Transform(&m, &x, &y);
        break;
    case kOpDTransform:
        Matrix_DTransform(&m, &x, &y);
        break;
    case kOpITransform:
        Matrix_ITransform(&m, &x, &y);
        break;
    default:
        Matrix_IDTransform(&m, &x, &y);
        break;
    }
    // Takes off two operands, or three with a matrix. That frees the slots for the two results, so
    // no room check is needed; x goes first to leave y on top.
    ps::pop(first + 2);
    ps::push(PS_makereal(x));
    ps::push(PS_makereal(y));
    return 0;
}

PSNameId GStateOperator(int code) {
    switch (code) {
    case kOpGState: {
        if (PSGlobalMode) return PSErr.invalidaccess;
        // Asked before GState_New, so a full operand stack costs no allocation.
        if (PSNameId error = ps::room(1)) return error;
        GState *g = GState_New();
        if (!g) return PSErr.VMerror;
        if (PSNameId error = PS_currentgstate(g)) return error;
        PSObject object = GStateObject(g);
        return ps::push_object(object);
    }
    case kOpSetGState: {
        if (PSNameId error = ps::check({kExtendedType})) return error;
        // ps::check only proves an extended object; its record must also be a graphics state
        // before GStateOf may cast it.
        if (!IsGState(ps::operand(0))) return PSErr.typecheck;
        if (PSNameId error = PS_setgstate(GStateOf(ps::operand(0)))) return error;
        ps::pop(1);
        return 0;
    }
    // currentgstate overwrites the record its operand refers to and leaves that operand on the
    // stack as the result.
    default: {
        if (PSNameId error = ps::check({kExtendedType})) return error;
        if (!IsGState(ps::operand(0))) return PSErr.typecheck;
        return PS_currentgstate(GStateOf(ps::operand(0)));
    }
    }
}

} // namespace

GState *GState_Of(const PSObject &object) {
    return IsGState(object) ? GStateOf(object) : nullptr;
}

bool IsMatrixOperand(const PSObject &object, bool packed) {
    int type = PS_type(object);
    return type == kArrayType || (packed && type == kPackedArrayType);
}

// Does not look at the type of object, so callers check for an array first. Elements past the
// sixth are ignored, and missing or non-numeric ones count as 0: [2 0 0 2] gives a scale by 2 with
// no translation.
void PS_arraytomatrix(const PSObject &object, Matrix *m) {
    float v[6] = {0, 0, 0, 0, 0, 0};
    int n = object.length < 6 ? object.length : 6;
    for (int i = 0; i < n; ++i) {
        const PSObject &e = object.value.array[i];
        if (PS_type(e) == kIntegerType) v[i] = float(e.value.integer);
        if (PS_type(e) == kRealType) v[i] = e.value.real;
    }
    *m = {v[0], v[1], v[2], v[3], v[4], v[5]};
}

PSNameId storematrix(const PSObject &object, const Matrix &m) {
    if (!IsMatrixOperand(object, true)) return PSErr.typecheck;
    if (object.flags & kPSNoWrite) return PSErr.invalidaccess;
    const float v[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
    int n = object.length < 6 ? object.length : 6;
    for (int i = 0; i < n; ++i) {
        PSObject real = PS_makereal(v[i]);
        // Storing through PS_arrayput keeps the undo records right, so a restore can bring back
        // the old elements. Writing into the array directly would lose them.
        if (PSNameId error = PS_arrayput(&object, object.value.array, i, &real)) return error;
    }
    return 0;
}

PSNameId PushRealArray(const float *values, int n) {
    if (PSNameId error = ps::room(1)) return error;
    PSObject array = PS_newarray(n);
    // Only a positive n needs storage. For 0 or less the outcome of PS_newarray is disregarded and
    // an empty array object takes its place.
    if (n > 0 && PS_type(array) != kArrayType) return PSErr.VMerror;
    if (n <= 0) array = PS_makeobject(kArrayType, PS_newflags());
    for (int i = 0; i < n; ++i) {
        PSObject real = PS_makereal(values[i]);
        if (PSNameId error = PS_arrayput(&array, array.value.array, i, &real)) return error;
    }
    return ps::push_object(array);
}

PSNameId OpGSave(int, ps::OperatorCall &) {
    return PS_gsave() ? 0 : PSErr.limitcheck;
}

PSNameId OpGRestore(int, ps::OperatorCall &) {
    PS_grestore();
    return 0;
}

PSNameId OpGRestoreAll(int, ps::OperatorCall &) {
    // Goes on while PS_grestore answers 1; any other answer ends the unwinding.
    while (PS_grestore() == 1) {
    }
    return 0;
}

PSNameId OpClipSave(int, ps::OperatorCall &) {
    return PS_clipsave();
}

PSNameId OpClipRestore(int, ps::OperatorCall &) {
    PS_cliprestore();
    return 0;
}

// Painting goes nowhere until grestore or restore brings back the saved state's device: text,
// rules and paths of a page as its own PostScript (beamer's covered overlays: "gsave
// nulldevice ... grestore"). The CTM stays the page's, where the host places what follows.
PSNameId OpNullDevice(int, ps::OperatorCall &) {
    GC.Dev = nullptr;
    return 0;
}

PSNameId OpInitGraphics(int, ps::OperatorCall &) {
    PS_initgraphics();
    return 0;
}

PSNameId OpGStateObject(int code, ps::OperatorCall &) {
    return GStateOperator(code);
}

PSNameId OpMatrix(int, ps::OperatorCall &) {
    Matrix m;
    if (PSNameId error = ps::room(1)) return error;
    PSObject matrix;
    Matrix_Identity(&m);
    if (PSNameId error = NewMatrixObject(m, &matrix)) return error;
    return ps::push_object(matrix);
}

PSNameId OpInitMatrix(int, ps::OperatorCall &) {
    PS_initmatrix();
    return 0;
}

PSNameId OpIdentMatrix(int, ps::OperatorCall &) {
    Matrix m;
    Matrix_Identity(&m);
    return FillMatrixOperand(m);
}

PSNameId OpDefaultMatrix(int, ps::OperatorCall &) {
    Matrix m;
    Matrix_Default(&m);
    return FillMatrixOperand(m);
}

PSNameId OpCurrentMatrix(int, ps::OperatorCall &) {
    return FillMatrixOperand(GC.CTM);
}

PSNameId OpSetOrConcatMatrix(int code, ps::OperatorCall &) {
    Matrix m;
    if (PSNameId error = ps::check({kArrayType})) return error;
    PS_arraytomatrix(ps::operand(0), &m);
    if (code == kOpConcat) {
        Matrix n = m;
        m = GC.CTM;
        // Matrix_Concat leaves the product in its first argument, and the second is the one
        // applied to points first. The operand therefore acts in user space, ahead of the old CTM.
        Matrix_Concat(&m, &n);
    }
    if (PSNameId error = SetCTM(m)) return error;
    ps::pop(1);
    return 0;
}

PSNameId OpTransformation(int code, ps::OperatorCall &) {
    return Transformation(code);
}

PSNameId OpConcatMatrix(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kArrayType, kArrayType, kArrayType})) return error;
    Matrix m1, m2;
    PS_arraytomatrix(ps::operand(2), &m1);
    PS_arraytomatrix(ps::operand(1), &m2);
    // The product is matrix1 times matrix2: [2 0 0 2 0 0] and [1 0 0 1 10 0] give [2 0 0 2 10 0],
    // which scales before it moves. Both inputs are already in locals, so the result array may be
    // one of them.
    Matrix_Concat(&m2, &m1);
    if (!Matrix_IsFinite(m2)) return PSErr.undefinedresult;
    PSObject result = ps::operand(0);
    if (PSNameId error = storematrix(result, m2)) return error;
    ps::replace(3, result);
    return 0;
}

PSNameId OpPointTransform(int code, ps::OperatorCall &) {
    return PointTransform(code);
}

PSNameId OpInvertMatrix(int, ps::OperatorCall &) {
    Matrix m;
    if (PSNameId error = ps::check({kArrayType, kArrayType})) return error;
    PS_arraytomatrix(ps::operand(1), &m);
    // Inverts the local copy, so a failure returns before the result array is touched.
    if (PSNameId error = Matrix_InvertChecked(&m)) return error;
    PSObject result = ps::operand(0);
    if (PSNameId error = storematrix(result, m)) return error;
    ps::replace(2, result);
    return 0;
}

PSNameId OpCurrentPoint(int, ps::OperatorCall &) {
    if (GC.Path.count == 0) return PSErr.nocurrentpoint;
    if (PSNameId error = ps::room(2)) return error;
    // The current point is kept in device space. Copies are taken because the inverse transform
    // works in place and must not move the stored point.
    float x = GC.CurrentX, y = GC.CurrentY;
    Matrix_ITransform(&GC.CTM, &x, &y);
    ps::push(PS_makereal(x));
    ps::push(PS_makereal(y));
    return 0;
}
