/*
 * Wraps <cmath> and the compiler's bit builtins in the engine's static helpers for truncation,
 * flooring, rounding, transcendental functions, bit counting and min/max. Most calls pass straight
 * to std, but several add guards: Asin and Acos clamp their input, Fmod returns 0 for a zero
 * divisor, and the bit helpers give fixed results for zero. The rounding variants differ only on
 * halves or on sign.
 */
#pragma once

#include "CoreTypes.h"

#include <cmath>
#include <cstdlib>
#include <type_traits>

/** The basic numeric operations, as the engine names them. */
struct FGenericPlatformMath
{
	/* static_cast drops the fraction toward zero, so -1.7 becomes -1; a value outside int32's
	   range, or NaN, is undefined behaviour. */
	static constexpr int32 TruncToInt32(float F) { return static_cast<int32>(F); }
	static constexpr int32 TruncToInt32(double F) { return static_cast<int32>(F); }
	static constexpr int64 TruncToInt64(double F) { return static_cast<int64>(F); }
	static constexpr int32 TruncToInt(float F) { return TruncToInt32(F); }
	static constexpr int64 TruncToInt(double F) { return TruncToInt64(F); }
	static float TruncToFloat(float F) { return std::trunc(F); }
	static double TruncToDouble(double F) { return std::trunc(F); }
	static double TruncToFloat(double F) { return std::trunc(F); }

	/* Floor goes toward minus infinity: FloorToInt32(-1.5f) is -2, while TruncToInt32(-1.5f) is
	   -1. */
	static int32 FloorToInt32(float F) { return static_cast<int32>(std::floor(F)); }
	static int32 FloorToInt32(double F) { return static_cast<int32>(std::floor(F)); }
	static int64 FloorToInt64(double F) { return static_cast<int64>(std::floor(F)); }
	static int32 FloorToInt(float F) { return FloorToInt32(F); }
	static int64 FloorToInt(double F) { return FloorToInt64(F); }
	static float FloorToFloat(float F) { return std::floor(F); }
	static double FloorToDouble(double F) { return std::floor(F); }
	static double FloorToFloat(double F) { return std::floor(F); }

	/** Halves go up: RoundToInt(-1.5) is -1. */
	static int32 RoundToInt32(float F) { return FloorToInt32(F + 0.5f); }
	static int32 RoundToInt32(double F) { return FloorToInt32(F + 0.5); }
	static int64 RoundToInt64(double F) { return FloorToInt64(F + 0.5); }
	static int32 RoundToInt(float F) { return RoundToInt32(F); }
	static int64 RoundToInt(double F) { return RoundToInt64(F); }
	static float RoundToFloat(float F) { return std::floor(F + 0.5f); }
	static double RoundToDouble(double F) { return std::floor(F + 0.5); }
	static double RoundToFloat(double F) { return std::floor(F + 0.5); }
	/* std::round sends halves away from zero, so -1.5 becomes -2 and 2.5 becomes 3. */
	static float RoundHalfFromZero(float F) { return std::round(F); }
	static double RoundHalfFromZero(double F) { return std::round(F); }
	/* Negatives are mirrored so that halves move toward zero: 2.5 gives ceil(2.0) = 2, 2.6 gives
	   ceil(2.1) = 3, and -2.5 gives -ceil(2.0) = -2. */
	static float RoundHalfToZero(float F) { return F < 0.0f ? -std::ceil(-F - 0.5f) : std::ceil(F - 0.5f); }
	static double RoundHalfToZero(double F) { return F < 0.0 ? -std::ceil(-F - 0.5) : std::ceil(F - 0.5); }
	static float RoundFromZero(float F) { return F < 0.0f ? std::floor(F) : std::ceil(F); }
	static double RoundFromZero(double F) { return F < 0.0 ? std::floor(F) : std::ceil(F); }
	static float RoundToZero(float F) { return std::trunc(F); }
	static double RoundToZero(double F) { return std::trunc(F); }

	static int32 CeilToInt32(float F) { return static_cast<int32>(std::ceil(F)); }
	static int32 CeilToInt32(double F) { return static_cast<int32>(std::ceil(F)); }
	static int64 CeilToInt64(double F) { return static_cast<int64>(std::ceil(F)); }
	static int32 CeilToInt(float F) { return CeilToInt32(F); }
	static int64 CeilToInt(double F) { return CeilToInt64(F); }
	static float CeilToFloat(float F) { return std::ceil(F); }
	static double CeilToDouble(double F) { return std::ceil(F); }
	static double CeilToFloat(double F) { return std::ceil(F); }

	/* Fractional keeps Value's sign, while Frac counts from the floor: for -1.25, Fractional gives
	   -0.25 and Frac gives -1.25 - (-2) = 0.75. */
	static float Fractional(float Value) { return Value - TruncToFloat(Value); }
	static double Fractional(double Value) { return Value - TruncToDouble(Value); }
	static float Frac(float Value) { return Value - FloorToFloat(Value); }
	static double Frac(double Value) { return Value - FloorToDouble(Value); }
	/* std::modf stores the truncated whole part through OutIntPart, which must point at a valid
	   variable, and returns the signed fraction. */
	static float Modf(const float InValue, float* OutIntPart) { return std::modf(InValue, OutIntPart); }
	static double Modf(const double InValue, double* OutIntPart) { return std::modf(InValue, OutIntPart); }

	static float Exp(float Value) { return std::exp(Value); }
	static double Exp(double Value) { return std::exp(Value); }
	static float Exp2(float Value) { return std::exp2(Value); }
	static double Exp2(double Value) { return std::exp2(Value); }
	static float Loge(float Value) { return std::log(Value); }
	static double Loge(double Value) { return std::log(Value); }
	/* Change of base through natural logs: LogX(2, 8) is ln 8 / ln 2 = 3; a Base of 1 divides by
	   zero. */
	static float LogX(float Base, float Value) { return Loge(Value) / Loge(Base); }
	static double LogX(double Base, double Value) { return Loge(Value) / Loge(Base); }
	static float Log2(float Value) { return std::log2(Value); }
	static double Log2(double Value) { return std::log2(Value); }
	static float Sin(float Value) { return std::sin(Value); }
	static double Sin(double Value) { return std::sin(Value); }
	static float Cos(float Value) { return std::cos(Value); }
	static double Cos(double Value) { return std::cos(Value); }
	static float Tan(float Value) { return std::tan(Value); }
	static double Tan(double Value) { return std::tan(Value); }
	/* Clamping to [-1, 1] turns rounding error just past the range into ±π/2 instead of NaN; a NaN
	   input fails both comparisons and becomes 1. */
	static float Asin(float Value) { return std::asin(Value < -1.0f ? -1.0f : (Value < 1.0f ? Value : 1.0f)); }
	static double Asin(double Value) { return std::asin(Value < -1.0 ? -1.0 : (Value < 1.0 ? Value : 1.0)); }
	/* Same clamp as Asin, so Acos(1.0000001f) is 0. */
	static float Acos(float Value) { return std::acos(Value < -1.0f ? -1.0f : (Value < 1.0f ? Value : 1.0f)); }
	static double Acos(double Value) { return std::acos(Value < -1.0 ? -1.0 : (Value < 1.0 ? Value : 1.0)); }
	static float Atan(float Value) { return std::atan(Value); }
	static double Atan(double Value) { return std::atan(Value); }
	static float Atan2(float Y, float X) { return std::atan2(Y, X); }
	static double Atan2(double Y, double X) { return std::atan2(Y, X); }
	static float Sqrt(float Value) { return std::sqrt(Value); }
	static double Sqrt(double Value) { return std::sqrt(Value); }
	static float Pow(float A, float B) { return std::pow(A, B); }
	static double Pow(double A, double B) { return std::pow(A, B); }
	/* No guard: 0 gives +infinity and a negative input gives NaN. */
	static float InvSqrt(float F) { return 1.0f / std::sqrt(F); }
	static double InvSqrt(double F) { return 1.0 / std::sqrt(F); }
	/* A zero divisor returns 0 rather than std::fmod's NaN; otherwise the result takes X's sign,
	   so Fmod(-7, 3) is -1. */
	static float Fmod(float X, float Y) { return Y == 0.0f ? 0.0f : std::fmod(X, Y); }
	static double Fmod(double X, double Y) { return Y == 0.0 ? 0.0 : std::fmod(X, Y); }

	static bool IsNaN(float A) { return std::isnan(A); }
	static bool IsNaN(double A) { return std::isnan(A); }
	static bool IsFinite(float A) { return std::isfinite(A); }
	static bool IsFinite(double A) { return std::isfinite(A); }
	/* signbit is also true for -0.0 and for NaNs with the sign bit set, which A < 0 would miss. */
	static bool IsNegativeOrNegativeZero(float A) { return std::signbit(A); }
	static bool IsNegativeOrNegativeZero(double A) { return std::signbit(A); }

	/** Uniform in [0, RAND_MAX]; seed with RandInit. */
	static int32 Rand();
	static void RandInit(int32 Seed);
	/** Uniform in [0, 1). */
	static float FRand();
	static void SRandInit(int32 Seed);
	static int32 GetRandSeed();
	static float SRand();

	/* __builtin_clz is undefined for 0, so 0 is guarded and reports 0 like 1 does; for 40, clz is
	   26 and the result is 31 - 26 = 5. */
	static constexpr uint32 FloorLog2(uint32 Value)
	{
		return Value == 0 ? 0 : 31 - static_cast<uint32>(__builtin_clz(Value));
	}
	static constexpr uint64 FloorLog2_64(uint64 Value)
	{
		return Value == 0 ? 0 : 63 - static_cast<uint64>(__builtin_clzll(Value));
	}
	static constexpr uint32 CountLeadingZeros(uint32 Value) { return Value == 0 ? 32 : static_cast<uint32>(__builtin_clz(Value)); }
	static constexpr uint64 CountLeadingZeros64(uint64 Value) { return Value == 0 ? 64 : static_cast<uint64>(__builtin_clzll(Value)); }
	static constexpr uint32 CountTrailingZeros(uint32 Value) { return Value == 0 ? 32 : static_cast<uint32>(__builtin_ctz(Value)); }
	static constexpr uint64 CountTrailingZeros64(uint64 Value) { return Value == 0 ? 64 : static_cast<uint64>(__builtin_ctzll(Value)); }
	/* Subtracting one keeps exact powers in place: 32 gives FloorLog2(31) + 1 = 5, while 40 gives
	   FloorLog2(39) + 1 = 6. */
	static constexpr uint32 CeilLogTwo(uint32 Arg) { return Arg <= 1 ? 0 : FloorLog2(Arg - 1) + 1; }
	static constexpr uint64 CeilLogTwo64(uint64 Arg) { return Arg <= 1 ? 0 : FloorLog2_64(Arg - 1) + 1; }
	/* 40 becomes 1 << 6 = 64; Arg must be at most 2^31, since beyond that the shift count reaches
	   32, which is undefined for a 32-bit value. */
	static constexpr uint32 RoundUpToPowerOfTwo(uint32 Arg) { return Arg <= 1 ? 1 : 1u << CeilLogTwo(Arg); }
	static constexpr uint64 RoundUpToPowerOfTwo64(uint64 Arg) { return Arg <= 1 ? 1 : uint64(1) << CeilLogTwo64(Arg); }
	static constexpr uint32 CountBits(uint64 Bits) { return static_cast<uint32>(__builtin_popcountll(Bits)); }

	template <class T>
	static constexpr T Abs(const T A)
	{
		/* Negating a signed integer's minimum value overflows; -0.0 is not less than zero, so it
		   comes back as -0.0. */
		return A < T(0) ? -A : A;
	}

	template <class T>
	static constexpr T Sign(const T A)
	{
		/* Both comparisons fail for NaN and for -0.0, so each of them returns T(0). */
		return A > T(0) ? T(1) : (A < T(0) ? T(-1) : T(0));
	}

	template <class T>
	static constexpr T Max(const T A, const T B)
	{
		/* Ties and NaNs return B: Max(0.0, -0.0) is -0.0, and if either side is NaN the result is
		   B. */
		return B < A ? A : B;
	}

	template <class T>
	static constexpr T Min(const T A, const T B)
	{
		/* Ties and NaNs return B here too, so Min(NaN, 1.0) is 1.0 but Min(1.0, NaN) is NaN. */
		return A < B ? A : B;
	}

	/** Mixed arithmetic types meet in their common type. */
	template <class T, class U>
		requires(!std::is_same_v<T, U> && std::is_arithmetic_v<T> && std::is_arithmetic_v<U>)
	static constexpr std::common_type_t<T, U> Max(const T A, const U B)
	{
		using R = std::common_type_t<T, U>;
		/* Signed and unsigned meet as unsigned, so Max(-1, 1u) converts -1 to 4294967295u and
		   returns it; int with double compares as double. */
		return Max<R>(static_cast<R>(A), static_cast<R>(B));
	}

	template <class T, class U>
		requires(!std::is_same_v<T, U> && std::is_arithmetic_v<T> && std::is_arithmetic_v<U>)
	static constexpr std::common_type_t<T, U> Min(const T A, const U B)
	{
		using R = std::common_type_t<T, U>;
		/* Same conversion as Max, so Min(-1, 1u) returns 1u. */
		return Min<R>(static_cast<R>(A), static_cast<R>(B));
	}
};
