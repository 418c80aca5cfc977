// The PDF and PostScript writer: the PDFWrite output device, its operator module and the
// records through which graphics, fonts and the DVI reader reach it.
#pragma once

#include "graphics/device.h"
#include "kernel/interp.h"

#include <cstdint>

// The device ("PDF"; a path ending in .ps writes PostScript, an SVG path is refused).
extern DeviceDriver PDFWriteDriver;

// Registers the writer's records with graphics (WriterHook) and fonts (Type1WriterHook) and
// the device in DeviceDrivers (after the drivers registered before); a host calls it at start.
void Writer_Register();

// The writer's operator module for a host's module list (start-up file "PDFWrite": the
// writer's PostScript hooks): appendoutline, pdfoutline, resetoutline and the operators the
// hooks use.
PSOperatorModule Writer_Module();

// While on, svg: specials of a DVI document are copied into its SVG pages: their text is the
// document's own SVG, scripts and all, so a host sets it only when the user asks for them.
extern bool SVGWriteRawSpecials;

// While on, every line feed that PDFWrite_Puts writes is preceded by a carriage return. Off by
// default: documents have LF line ends, which keep them small.
extern bool PDFWriteCRLF;

void PDFWrite_Puts(int32_t slot, const char *text);
void PDFWrite_Long(int32_t slot, long value);
void PDFWrite_Int(int32_t slot, int value);
// "0" below 0.0001 in magnitude, else "%.5g", falling back to "%g" and "%f" when the text
// holds an exponent.
void PDFWrite_Real(int32_t slot, float value);

// The document outline: items by level (counted 0) or by child count (counted 1); 1 when
// stored, 0 for a level out of range.
void Outline_Init();
void Outline_Reset();
int Outline_Add(int32_t level, const unsigned char *title, int32_t length, const char *destination,
                int counted);
// Visits the outline's items depth first, each after its parent, with its level (0 at the
// top), title bytes and destination; a nonzero result of visit ends the walk and is returned.
int Outline_Walk(int (*visit)(int32_t level, const unsigned char *title, int32_t length,
                              const char *destination, void *data),
                 void *data);

// The named destinations and page objects of the document being written.
void PDFWrite_AddDestination(const char *name, int32_t page, float v);
int32_t PDFWrite_PageObject(int32_t page);
// The destinations collected so far (also while no document is open: the DVI reader's target
// collection); cleared when a document starts.
int32_t PDFWrite_DestinationCount();
bool PDFWrite_GetDestination(int32_t index, const char **name, int32_t *page, float *v);
void PDFWrite_ClearDestinations();
