#include "UObject/NameTypes.h"

#include "Containers/Map.h"
#include "Containers/StringConv.h"

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace
{
	/**
	 * The process-wide name table. Entries are never removed; chunks keep each spelling at a fixed address so
	 * that readers hold the lock only to find it.
	 */
	class FNameTable
	{
	public:
		static FNameTable& Get()
		{
			// Built on first use: names may be made by static initialisers in any order.
			static FNameTable Table;
			return Table;
		}

		int32 FindOrAdd(FStringView Name, EFindName FindType)
		{
			if (Name.IsEmpty())
			{
				return NAME_None;
			}
			const FString Key(Name);
			{
				std::shared_lock<std::shared_mutex> ReadLock(Mutex);
				if (const int32* Found = Indices.Find(Key))
				{
					return *Found;
				}
			}
			if (FindType == FNAME_Find)
			{
				return NAME_None;
			}
			std::unique_lock<std::shared_mutex> WriteLock(Mutex);
			if (const int32* Found = Indices.Find(Key))
			{
				return *Found;
			}
			return AddLocked(Key);
		}

		const FString& GetSpelling(int32 Index)
		{
			std::shared_lock<std::shared_mutex> ReadLock(Mutex);
			checkf(Index >= 0 && Index < NumEntries, TEXT("Invalid name index"));
			return Chunks[Index / ChunkSize][Index % ChunkSize];
		}

	private:
		static constexpr int32 ChunkSize = 4096;

		FNameTable()
		{
			for (const TCHAR* Spelling : UE::Core::Private::HardcodedNames)
			{
				AddLocked(FString(Spelling));
			}
		}

		int32 AddLocked(const FString& Spelling)
		{
			const int32 Index = NumEntries;
			if (Index % ChunkSize == 0)
			{
				Chunks.Add(std::make_unique<FString[]>(ChunkSize));
			}
			Chunks[Index / ChunkSize][Index % ChunkSize] = Spelling;
			Indices.Add(Spelling, Index);
			++NumEntries;
			return Index;
		}

		std::shared_mutex Mutex;
		// FString keys hash and compare without case, which is what names need.
		TMap<FString, int32> Indices;
		TArray<std::unique_ptr<FString[]>> Chunks;
		int32 NumEntries = 0;
	};
}

FName::FName(const TCHAR* Name, EFindName FindType)
	: Index(FNameTable::Get().FindOrAdd(FStringView(Name), FindType))
{
}

FName::FName(const ANSICHAR* Name, EFindName FindType)
{
	const FUTF8ToTCHAR Converted(Name);
	Index = FNameTable::Get().FindOrAdd(FStringView(Converted.Get(), Converted.Length()), FindType);
}

FName::FName(FStringView Name, EFindName FindType)
	: Index(FNameTable::Get().FindOrAdd(Name, FindType))
{
}

FName::FName(int32 Len, const TCHAR* Name, EFindName FindType)
	: Index(FNameTable::Get().FindOrAdd(FStringView(Name, Name ? Len : 0), FindType))
{
}

FString FName::ToString() const
{
	return FNameTable::Get().GetSpelling(Index);
}

void FName::ToString(FString& Out) const
{
	Out = ToString();
}

void FName::AppendString(FString& Out) const
{
	Out += FNameTable::Get().GetSpelling(Index);
}

int32 FName::Compare(const FName& Other) const
{
	if (Index == Other.Index)
	{
		return 0;
	}
	return FCString::Stricmp(*ToString(), *Other.ToString());
}

bool FName::operator==(const TCHAR* Other) const
{
	return FCString::Stricmp(*FNameTable::Get().GetSpelling(Index), Other ? Other : TEXT("")) == 0;
}
