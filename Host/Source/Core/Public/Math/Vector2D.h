#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

#include <cmath>

/** A 2-D vector of doubles, as UE5's FVector2D. */
struct FVector2D
{
	double X = 0.0;
	double Y = 0.0;

	constexpr FVector2D() = default;
	constexpr FVector2D(double InX, double InY)
		: X(InX)
		, Y(InY)
	{
	}
	explicit constexpr FVector2D(double InF)
		: X(InF)
		, Y(InF)
	{
	}

	FVector2D operator+(const FVector2D& V) const { return FVector2D(X + V.X, Y + V.Y); }
	FVector2D operator-(const FVector2D& V) const { return FVector2D(X - V.X, Y - V.Y); }
	FVector2D operator*(double Scale) const { return FVector2D(X * Scale, Y * Scale); }
	FVector2D operator/(double Scale) const { return FVector2D(X / Scale, Y / Scale); }
	FVector2D operator*(const FVector2D& V) const { return FVector2D(X * V.X, Y * V.Y); }
	FVector2D operator-() const { return FVector2D(-X, -Y); }
	FVector2D& operator+=(const FVector2D& V) { X += V.X; Y += V.Y; return *this; }
	FVector2D& operator-=(const FVector2D& V) { X -= V.X; Y -= V.Y; return *this; }
	FVector2D& operator*=(double Scale) { X *= Scale; Y *= Scale; return *this; }
	bool operator==(const FVector2D& V) const { return X == V.X && Y == V.Y; }
	bool operator!=(const FVector2D& V) const { return !(*this == V); }

	double Size() const { return std::sqrt(X * X + Y * Y); }
	double SizeSquared() const { return X * X + Y * Y; }
	bool IsZero() const { return X == 0.0 && Y == 0.0; }
	bool Equals(const FVector2D& V, double Tolerance = 1.e-4) const { return std::fabs(X - V.X) <= Tolerance && std::fabs(Y - V.Y) <= Tolerance; }
	double GetMax() const { return X > Y ? X : Y; }
	double GetMin() const { return X < Y ? X : Y; }
	FString ToString() const { return FString::Printf(TEXT("X=%3.3f Y=%3.3f"), X, Y); }

	static const FVector2D ZeroVector;
	static const FVector2D UnitVector;
};

inline FVector2D operator*(double Scale, const FVector2D& V)
{
	return V * Scale;
}

typedef FVector2D FVector2d;
