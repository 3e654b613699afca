#pragma once

#include "CoreTypes.h"
#include "HAL/PlatformMath.h"
#include "Math/NumericLimits.h"

#include <type_traits>

#define UE_PI (3.1415926535897932f)
#define UE_DOUBLE_PI (3.141592653589793238462643383279502884197169399)
#define UE_TWO_PI (6.28318530717958647692f)
#define UE_HALF_PI (1.57079632679f)
#define UE_SMALL_NUMBER (1.e-8f)
#define UE_KINDA_SMALL_NUMBER (1.e-4f)
#define UE_BIG_NUMBER (3.4e+38f)
#define UE_DOUBLE_SMALL_NUMBER (1.e-8)
#define UE_DOUBLE_KINDA_SMALL_NUMBER (1.e-4)
#define UE_DOUBLE_BIG_NUMBER (3.4e+38)
#define UE_EULERS_NUMBER (2.71828182845904523536f)
#define UE_GOLDEN_RATIO (1.6180339887498948482045868343656381f)
#define UE_FLOAT_NON_FRACTIONAL (8388608.f)
#define UE_DOUBLE_NON_FRACTIONAL (4503599627370496.0)

#ifndef PI
#define PI UE_PI
#endif
#ifndef SMALL_NUMBER
#define SMALL_NUMBER UE_SMALL_NUMBER
#endif
#ifndef KINDA_SMALL_NUMBER
#define KINDA_SMALL_NUMBER UE_KINDA_SMALL_NUMBER
#endif
#ifndef BIG_NUMBER
#define BIG_NUMBER UE_BIG_NUMBER
#endif

/** The engine's math helpers. Random functions share one generator, safe to call from any thread. */
struct FMath : public FPlatformMath
{
	using FPlatformMath::Max;
	using FPlatformMath::Min;

	template <class T>
	static constexpr T Max3(const T A, const T B, const T C)
	{
		return Max(Max(A, B), C);
	}

	template <class T>
	static constexpr T Min3(const T A, const T B, const T C)
	{
		return Min(Min(A, B), C);
	}

	template <class T>
	static constexpr T Clamp(const T X, const T MinValue, const T MaxValue)
	{
		return X < MinValue ? MinValue : (X < MaxValue ? X : MaxValue);
	}

	template <class T, class U, class V>
		requires(!(std::is_same_v<T, U> && std::is_same_v<U, V>) && std::is_arithmetic_v<T> && std::is_arithmetic_v<U> && std::is_arithmetic_v<V>)
	static constexpr std::common_type_t<T, U, V> Clamp(const T X, const U MinValue, const V MaxValue)
	{
		using R = std::common_type_t<T, U, V>;
		return Clamp<R>(static_cast<R>(X), static_cast<R>(MinValue), static_cast<R>(MaxValue));
	}

	template <class T>
	static constexpr T Wrap(const T X, const T MinValue, const T MaxValue)
	{
		const T Size = MaxValue - MinValue;
		if (Size == T(0))
		{
			return MaxValue;
		}
		T Result = X;
		while (Result < MinValue)
		{
			Result += Size;
		}
		while (Result > MaxValue)
		{
			Result -= Size;
		}
		return Result;
	}

	template <class T>
	static constexpr T Square(const T A)
	{
		return A * A;
	}

	template <class T>
	static constexpr T Cube(const T A)
	{
		return A * A * A;
	}

	template <class T>
	static constexpr bool IsPowerOfTwo(T Value)
	{
		return Value > T(0) && (Value & (Value - 1)) == T(0);
	}

	template <class T>
	static constexpr T DivideAndRoundUp(T Dividend, T Divisor)
	{
		return (Dividend + Divisor - 1) / Divisor;
	}

	template <class T>
	static constexpr T DivideAndRoundDown(T Dividend, T Divisor)
	{
		return Dividend / Divisor;
	}

	template <class T>
	static constexpr T DivideAndRoundNearest(T Dividend, T Divisor)
	{
		return (Dividend >= 0) ? (Dividend + Divisor / 2) / Divisor : (Dividend - Divisor / 2 + 1) / Divisor;
	}

	template <class T>
	static constexpr bool IsWithin(const T& TestValue, const T& MinValue, const T& MaxValue)
	{
		return TestValue >= MinValue && TestValue < MaxValue;
	}

	template <class T>
	static constexpr bool IsWithinInclusive(const T& TestValue, const T& MinValue, const T& MaxValue)
	{
		return TestValue >= MinValue && TestValue <= MaxValue;
	}

	template <class T, class U>
	static constexpr T Lerp(const T& A, const T& B, const U& Alpha)
	{
		return static_cast<T>(A + Alpha * (B - A));
	}

	template <class T>
	static constexpr T GetRangePct(T MinValue, T MaxValue, T Value)
	{
		const T Divisor = MaxValue - MinValue;
		return Divisor == T(0) ? (Value >= MaxValue ? T(1) : T(0)) : (Value - MinValue) / Divisor;
	}

	template <class T>
	static constexpr T GridSnap(T Location, T Grid)
	{
		return Grid == T(0) ? Location : static_cast<T>(FloorToDouble((Location + Grid / T(2)) / Grid) * Grid);
	}

	static bool IsNearlyEqual(float A, float B, float ErrorTolerance = UE_SMALL_NUMBER) { return Abs(A - B) <= ErrorTolerance; }
	static bool IsNearlyEqual(double A, double B, double ErrorTolerance = UE_DOUBLE_SMALL_NUMBER) { return Abs(A - B) <= ErrorTolerance; }
	static bool IsNearlyZero(float Value, float ErrorTolerance = UE_SMALL_NUMBER) { return Abs(Value) <= ErrorTolerance; }
	static bool IsNearlyZero(double Value, double ErrorTolerance = UE_DOUBLE_SMALL_NUMBER) { return Abs(Value) <= ErrorTolerance; }

	static constexpr float DegreesToRadians(float Degrees) { return Degrees * (UE_PI / 180.0f); }
	static constexpr double DegreesToRadians(double Degrees) { return Degrees * (UE_DOUBLE_PI / 180.0); }
	static constexpr float RadiansToDegrees(float Radians) { return Radians * (180.0f / UE_PI); }
	static constexpr double RadiansToDegrees(double Radians) { return Radians * (180.0 / UE_DOUBLE_PI); }
	static void SinCos(float* ScalarSin, float* ScalarCos, float Value)
	{
		*ScalarSin = Sin(Value);
		*ScalarCos = Cos(Value);
	}
	static void SinCos(double* ScalarSin, double* ScalarCos, double Value)
	{
		*ScalarSin = Sin(Value);
		*ScalarCos = Cos(Value);
	}

	static float SmoothStep(float A, float B, float X)
	{
		if (X < A)
		{
			return 0.0f;
		}
		if (X >= B)
		{
			return 1.0f;
		}
		const float Fraction = (X - A) / (B - A);
		return Fraction * Fraction * (3.0f - 2.0f * Fraction);
	}

	/** Moves Current toward Target at a speed proportional to the distance; Speed 0 jumps there. */
	static float FInterpTo(float Current, float Target, float DeltaTime, float InterpSpeed)
	{
		if (InterpSpeed <= 0.0f)
		{
			return Target;
		}
		const float Dist = Target - Current;
		if (Square(Dist) < UE_SMALL_NUMBER)
		{
			return Target;
		}
		return Current + Dist * Clamp(DeltaTime * InterpSpeed, 0.0f, 1.0f);
	}

	static float FInterpConstantTo(float Current, float Target, float DeltaTime, float InterpSpeed)
	{
		const float Dist = Target - Current;
		if (Square(Dist) < UE_SMALL_NUMBER)
		{
			return Target;
		}
		const float Step = InterpSpeed * DeltaTime;
		return Current + Clamp(Dist, -Step, Step);
	}

	/** 0 .. A-1; 0 when A is not positive. */
	static int32 RandHelper(int32 A)
	{
		return A > 0 ? Min(TruncToInt(FRand() * static_cast<float>(A)), A - 1) : 0;
	}

	static int64 RandHelper64(int64 A)
	{
		return A > 0 ? Min<int64>(TruncToInt(FRand() * static_cast<double>(A)), A - 1) : 0;
	}

	/** Min..Max, both included. */
	static int32 RandRange(int32 Min, int32 Max);
	static int64 RandRange(int64 Min, int64 Max);
	/** Min..Max. */
	static float RandRange(float InMin, float InMax) { return FRandRange(InMin, InMax); }
	static double RandRange(double InMin, double InMax) { return FRandRange(InMin, InMax); }
	static float FRandRange(float InMin, float InMax) { return InMin + (InMax - InMin) * FRand(); }
	static double FRandRange(double InMin, double InMax) { return InMin + (InMax - InMin) * static_cast<double>(FRand()); }
	static bool RandBool() { return RandRange(0, 1) == 1; }
};
