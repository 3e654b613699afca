using System.IO;
using UnrealBuildTool;

public class Velumo : ModuleRules
{
	public Velumo(ReadOnlyTargetRules Target) : base(Target)
	{
		PCHUsage = PCHUsageMode.UseExplicitOrSharedPCHs;

		PublicDependencyModuleNames.AddRange(new[] { "Core", "CoreUObject" });
		PrivateDependencyModuleNames.AddRange(new[]
		{
			"Engine", "Json", "HTTP", "Sockets", "HTTPServer", "Projects", "Slate", "SlateCore", "ToolMenus",
			"Settings", "UnrealEd", "AssetTools", "DesktopPlatform", "WebBrowser", "OpenSSL",
		});

		AddLibArchive(Target);
		AddSecretStore(Target);
	}

	private void AddLibArchive(ReadOnlyTargetRules Target)
	{
		if (Target.Platform == UnrealTargetPlatform.Win64)
		{
			// The engine has no libarchive module: the plugin carries a build made with zlib, bzip2 and
			// liblzma linked in, and the DLL is staged next to the module, where the engine's loader looks.
			string Root = Path.Combine(PluginDirectory, "ThirdParty", "libarchive");
			string Library = Path.Combine(Root, "lib", "Win64", "archive.lib");
			string Dll = Path.Combine(Root, "bin", "Win64", "archive.dll");
			if (!File.Exists(Library) || !File.Exists(Dll))
			{
				throw new BuildException("Velumo needs libarchive for Win64: {0} and {1} are missing (see {2}).",
					Library, Dll, Path.Combine(Root, "README.md"));
			}
			PublicSystemIncludePaths.Add(Path.Combine(Root, "include"));
			PublicAdditionalLibraries.Add(Library);
			RuntimeDependencies.Add("$(BinaryOutputDir)/archive.dll", Dll);
		}
		else if (Target.Platform == UnrealTargetPlatform.Linux)
		{
			PublicSystemLibraries.Add("archive");
		}
		else
		{
			throw new BuildException("Velumo builds for Win64 and Linux only, not for {0}.", Target.Platform);
		}
	}

	private void AddSecretStore(ReadOnlyTargetRules Target)
	{
		if (Target.Platform == UnrealTargetPlatform.Win64)
		{
			PublicSystemLibraries.Add("Advapi32.lib");
		}
		else if (Target.Platform == UnrealTargetPlatform.Linux)
		{
			PublicSystemIncludePaths.AddRange(new[]
			{
				"/usr/include/libsecret-1", "/usr/include/glib-2.0", "/usr/lib/x86_64-linux-gnu/glib-2.0/include",
			});
			PublicSystemLibraries.AddRange(new[] { "secret-1", "gio-2.0", "gobject-2.0", "glib-2.0" });
		}
		else
		{
			throw new BuildException("Velumo keeps its sign-in in the Windows Credential Manager or libsecret; {0} has neither.", Target.Platform);
		}
	}
}
