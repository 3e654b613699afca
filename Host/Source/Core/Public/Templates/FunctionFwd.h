/*
 * Declares the three wrapper templates, defined per signature in Function.h.
 */
#pragma once

template <typename FuncType>
class TFunction;

template <typename FuncType>
class TUniqueFunction;

template <typename FuncType>
class TFunctionRef;
