// Reading the number arrays and entries of function and shading dictionaries.
#pragma once

#include "kernel/objects.h"

#include <cstdint>

// The value of the key (a name's text that lives for ever) in the dictionary, or null.
const PSObject *Dict_Value(PSDict *dict, const char *key);
// An array of numbers under the key: undefined when absent, else as NumberArrayOf.
PSNameId Dict_NumberArray(PSDict *dict, const char *key, const PSObject **elements,
                          int32_t *length);
// Integers and reals: true with the value, else false.
bool Object_Number(const PSObject &object, float *value);
float Object_Float(const PSObject &object); // 0 for an object that is not a number
// An array whose elements are all numbers (typecheck otherwise).
PSNameId NumberArrayOf(const PSObject &value, const PSObject **elements, int32_t *length);
