// Reading the number arrays and entries of function and shading dictionaries.
#pragma once

#include "graphics/graphics.h"

// The value of the key in the dictionary, or null.
const PSObject *Dict_Value(PSDict *dict, int32_t key);
bool Object_IsArray(const PSObject &object); // arrays and packed arrays
// Integers and reals: true with the value, else false.
bool Object_Number(const PSObject &object, float *value);
float Object_Float(const PSObject &object); // 0 for an object that is not a number
// An array whose elements are all numbers (typecheck otherwise).
PSNameId NumberArrayOf(const PSObject &value, const PSObject **elements, int32_t *length);
