/*
 * Answers two questions about the characters of a name: whether one label without a dot is in the
 * table of top-level domains, and which writing system a single character belongs to. Contains
 * lower-cases the label into a fixed buffer, accepts any "xn--" label outright, and otherwise
 * halves the sorted name table, using Compare to order an entry against the buffer. ScriptOf sends
 * ASCII straight to Latin or Common and halves a table of code point ranges for everything else.
 * Both tables are constant and searched only by halving, so each must stay sorted in the order its
 * search assumes. No state is kept between calls, so they may come in any order.
 */
#include "Diagnostics/VelumoTopLevelDomains.h"

namespace
{
	/**
	 * The names without a dot of the ICANN section of the Public Suffix List (publicsuffix.org, Debian's package
	 * publicsuffix 20230209), in lower case, sorted by UTF-16 code unit.
	 */
	const TCHAR* const TopLevelDomains[] =
	{
		TEXT("aaa"), TEXT("aarp"), TEXT("abarth"), TEXT("abb"), TEXT("abbott"), TEXT("abbvie"), TEXT("abc"),
		TEXT("able"), TEXT("abogado"), TEXT("abudhabi"), TEXT("ac"), TEXT("academy"), TEXT("accenture"),
		TEXT("accountant"), TEXT("accountants"), TEXT("aco"), TEXT("actor"), TEXT("ad"), TEXT("ads"), TEXT("adult"),
		TEXT("ae"), TEXT("aeg"), TEXT("aero"), TEXT("aetna"), TEXT("af"), TEXT("afl"), TEXT("africa"), TEXT("ag"),
		TEXT("agakhan"), TEXT("agency"), TEXT("ai"), TEXT("aig"), TEXT("airbus"), TEXT("airforce"), TEXT("airtel"),
		TEXT("akdn"), TEXT("al"), TEXT("alfaromeo"), TEXT("alibaba"), TEXT("alipay"), TEXT("allfinanz"),
		TEXT("allstate"), TEXT("ally"), TEXT("alsace"), TEXT("alstom"), TEXT("am"), TEXT("amazon"),
		TEXT("americanexpress"), TEXT("americanfamily"), TEXT("amex"), TEXT("amfam"), TEXT("amica"), TEXT("amsterdam"),
		TEXT("analytics"), TEXT("android"), TEXT("anquan"), TEXT("anz"), TEXT("ao"), TEXT("aol"), TEXT("apartments"),
		TEXT("app"), TEXT("apple"), TEXT("aq"), TEXT("aquarelle"), TEXT("ar"), TEXT("arab"), TEXT("aramco"),
		TEXT("archi"), TEXT("army"), TEXT("arpa"), TEXT("art"), TEXT("arte"), TEXT("as"), TEXT("asda"), TEXT("asia"),
		TEXT("associates"), TEXT("at"), TEXT("athleta"), TEXT("attorney"), TEXT("au"), TEXT("auction"), TEXT("audi"),
		TEXT("audible"), TEXT("audio"), TEXT("auspost"), TEXT("author"), TEXT("auto"), TEXT("autos"), TEXT("avianca"),
		TEXT("aw"), TEXT("aws"), TEXT("ax"), TEXT("axa"), TEXT("az"), TEXT("azure"), TEXT("ba"), TEXT("baby"),
		TEXT("baidu"), TEXT("banamex"), TEXT("bananarepublic"), TEXT("band"), TEXT("bank"), TEXT("bar"),
		TEXT("barcelona"), TEXT("barclaycard"), TEXT("barclays"), TEXT("barefoot"), TEXT("bargains"), TEXT("baseball"),
		TEXT("basketball"), TEXT("bauhaus"), TEXT("bayern"), TEXT("bb"), TEXT("bbc"), TEXT("bbt"), TEXT("bbva"),
		TEXT("bcg"), TEXT("bcn"), TEXT("be"), TEXT("beats"), TEXT("beauty"), TEXT("beer"), TEXT("bentley"),
		TEXT("berlin"), TEXT("best"), TEXT("bestbuy"), TEXT("bet"), TEXT("bf"), TEXT("bg"), TEXT("bh"), TEXT("bharti"),
		TEXT("bi"), TEXT("bible"), TEXT("bid"), TEXT("bike"), TEXT("bing"), TEXT("bingo"), TEXT("bio"), TEXT("biz"),
		TEXT("bj"), TEXT("black"), TEXT("blackfriday"), TEXT("blockbuster"), TEXT("blog"), TEXT("bloomberg"),
		TEXT("blue"), TEXT("bm"), TEXT("bms"), TEXT("bmw"), TEXT("bn"), TEXT("bnpparibas"), TEXT("bo"), TEXT("boats"),
		TEXT("boehringer"), TEXT("bofa"), TEXT("bom"), TEXT("bond"), TEXT("boo"), TEXT("book"), TEXT("booking"),
		TEXT("bosch"), TEXT("bostik"), TEXT("boston"), TEXT("bot"), TEXT("boutique"), TEXT("box"), TEXT("br"),
		TEXT("bradesco"), TEXT("bridgestone"), TEXT("broadway"), TEXT("broker"), TEXT("brother"), TEXT("brussels"),
		TEXT("bs"), TEXT("bt"), TEXT("build"), TEXT("builders"), TEXT("business"), TEXT("buy"), TEXT("buzz"),
		TEXT("bv"), TEXT("bw"), TEXT("by"), TEXT("bz"), TEXT("bzh"), TEXT("ca"), TEXT("cab"), TEXT("cafe"),
		TEXT("cal"), TEXT("call"), TEXT("calvinklein"), TEXT("cam"), TEXT("camera"), TEXT("camp"), TEXT("canon"),
		TEXT("capetown"), TEXT("capital"), TEXT("capitalone"), TEXT("car"), TEXT("caravan"), TEXT("cards"),
		TEXT("care"), TEXT("career"), TEXT("careers"), TEXT("cars"), TEXT("casa"), TEXT("case"), TEXT("cash"),
		TEXT("casino"), TEXT("cat"), TEXT("catering"), TEXT("catholic"), TEXT("cba"), TEXT("cbn"), TEXT("cbre"),
		TEXT("cbs"), TEXT("cc"), TEXT("cd"), TEXT("center"), TEXT("ceo"), TEXT("cern"), TEXT("cf"), TEXT("cfa"),
		TEXT("cfd"), TEXT("cg"), TEXT("ch"), TEXT("chanel"), TEXT("channel"), TEXT("charity"), TEXT("chase"),
		TEXT("chat"), TEXT("cheap"), TEXT("chintai"), TEXT("christmas"), TEXT("chrome"), TEXT("church"), TEXT("ci"),
		TEXT("cipriani"), TEXT("circle"), TEXT("cisco"), TEXT("citadel"), TEXT("citi"), TEXT("citic"), TEXT("city"),
		TEXT("cityeats"), TEXT("cl"), TEXT("claims"), TEXT("cleaning"), TEXT("click"), TEXT("clinic"),
		TEXT("clinique"), TEXT("clothing"), TEXT("cloud"), TEXT("club"), TEXT("clubmed"), TEXT("cm"), TEXT("cn"),
		TEXT("co"), TEXT("coach"), TEXT("codes"), TEXT("coffee"), TEXT("college"), TEXT("cologne"), TEXT("com"),
		TEXT("comcast"), TEXT("commbank"), TEXT("community"), TEXT("company"), TEXT("compare"), TEXT("computer"),
		TEXT("comsec"), TEXT("condos"), TEXT("construction"), TEXT("consulting"), TEXT("contact"), TEXT("contractors"),
		TEXT("cooking"), TEXT("cookingchannel"), TEXT("cool"), TEXT("coop"), TEXT("corsica"), TEXT("country"),
		TEXT("coupon"), TEXT("coupons"), TEXT("courses"), TEXT("cpa"), TEXT("cr"), TEXT("credit"), TEXT("creditcard"),
		TEXT("creditunion"), TEXT("cricket"), TEXT("crown"), TEXT("crs"), TEXT("cruise"), TEXT("cruises"), TEXT("cu"),
		TEXT("cuisinella"), TEXT("cv"), TEXT("cw"), TEXT("cx"), TEXT("cy"), TEXT("cymru"), TEXT("cyou"), TEXT("cz"),
		TEXT("dabur"), TEXT("dad"), TEXT("dance"), TEXT("data"), TEXT("date"), TEXT("dating"), TEXT("datsun"),
		TEXT("day"), TEXT("dclk"), TEXT("dds"), TEXT("de"), TEXT("deal"), TEXT("dealer"), TEXT("deals"),
		TEXT("degree"), TEXT("delivery"), TEXT("dell"), TEXT("deloitte"), TEXT("delta"), TEXT("democrat"),
		TEXT("dental"), TEXT("dentist"), TEXT("desi"), TEXT("design"), TEXT("dev"), TEXT("dhl"), TEXT("diamonds"),
		TEXT("diet"), TEXT("digital"), TEXT("direct"), TEXT("directory"), TEXT("discount"), TEXT("discover"),
		TEXT("dish"), TEXT("diy"), TEXT("dj"), TEXT("dk"), TEXT("dm"), TEXT("dnp"), TEXT("do"), TEXT("docs"),
		TEXT("doctor"), TEXT("dog"), TEXT("domains"), TEXT("dot"), TEXT("download"), TEXT("drive"), TEXT("dtv"),
		TEXT("dubai"), TEXT("dunlop"), TEXT("dupont"), TEXT("durban"), TEXT("dvag"), TEXT("dvr"), TEXT("dz"),
		TEXT("earth"), TEXT("eat"), TEXT("ec"), TEXT("eco"), TEXT("edeka"), TEXT("edu"), TEXT("education"), TEXT("ee"),
		TEXT("eg"), TEXT("email"), TEXT("emerck"), TEXT("energy"), TEXT("engineer"), TEXT("engineering"),
		TEXT("enterprises"), TEXT("epson"), TEXT("equipment"), TEXT("ericsson"), TEXT("erni"), TEXT("es"), TEXT("esq"),
		TEXT("estate"), TEXT("et"), TEXT("etisalat"), TEXT("eu"), TEXT("eurovision"), TEXT("eus"), TEXT("events"),
		TEXT("exchange"), TEXT("expert"), TEXT("exposed"), TEXT("express"), TEXT("extraspace"), TEXT("fage"),
		TEXT("fail"), TEXT("fairwinds"), TEXT("faith"), TEXT("family"), TEXT("fan"), TEXT("fans"), TEXT("farm"),
		TEXT("farmers"), TEXT("fashion"), TEXT("fast"), TEXT("fedex"), TEXT("feedback"), TEXT("ferrari"),
		TEXT("ferrero"), TEXT("fi"), TEXT("fiat"), TEXT("fidelity"), TEXT("fido"), TEXT("film"), TEXT("final"),
		TEXT("finance"), TEXT("financial"), TEXT("fire"), TEXT("firestone"), TEXT("firmdale"), TEXT("fish"),
		TEXT("fishing"), TEXT("fit"), TEXT("fitness"), TEXT("fj"), TEXT("flickr"), TEXT("flights"), TEXT("flir"),
		TEXT("florist"), TEXT("flowers"), TEXT("fly"), TEXT("fm"), TEXT("fo"), TEXT("foo"), TEXT("food"),
		TEXT("foodnetwork"), TEXT("football"), TEXT("ford"), TEXT("forex"), TEXT("forsale"), TEXT("forum"),
		TEXT("foundation"), TEXT("fox"), TEXT("fr"), TEXT("free"), TEXT("fresenius"), TEXT("frl"), TEXT("frogans"),
		TEXT("frontdoor"), TEXT("frontier"), TEXT("ftr"), TEXT("fujitsu"), TEXT("fun"), TEXT("fund"),
		TEXT("furniture"), TEXT("futbol"), TEXT("fyi"), TEXT("ga"), TEXT("gal"), TEXT("gallery"), TEXT("gallo"),
		TEXT("gallup"), TEXT("game"), TEXT("games"), TEXT("gap"), TEXT("garden"), TEXT("gay"), TEXT("gb"),
		TEXT("gbiz"), TEXT("gd"), TEXT("gdn"), TEXT("ge"), TEXT("gea"), TEXT("gent"), TEXT("genting"), TEXT("george"),
		TEXT("gf"), TEXT("gg"), TEXT("ggee"), TEXT("gh"), TEXT("gi"), TEXT("gift"), TEXT("gifts"), TEXT("gives"),
		TEXT("giving"), TEXT("gl"), TEXT("glass"), TEXT("gle"), TEXT("global"), TEXT("globo"), TEXT("gm"),
		TEXT("gmail"), TEXT("gmbh"), TEXT("gmo"), TEXT("gmx"), TEXT("gn"), TEXT("godaddy"), TEXT("gold"),
		TEXT("goldpoint"), TEXT("golf"), TEXT("goo"), TEXT("goodyear"), TEXT("goog"), TEXT("google"), TEXT("gop"),
		TEXT("got"), TEXT("gov"), TEXT("gp"), TEXT("gq"), TEXT("gr"), TEXT("grainger"), TEXT("graphics"),
		TEXT("gratis"), TEXT("green"), TEXT("gripe"), TEXT("grocery"), TEXT("group"), TEXT("gs"), TEXT("gt"),
		TEXT("gu"), TEXT("guardian"), TEXT("gucci"), TEXT("guge"), TEXT("guide"), TEXT("guitars"), TEXT("guru"),
		TEXT("gw"), TEXT("gy"), TEXT("hair"), TEXT("hamburg"), TEXT("hangout"), TEXT("haus"), TEXT("hbo"),
		TEXT("hdfc"), TEXT("hdfcbank"), TEXT("health"), TEXT("healthcare"), TEXT("help"), TEXT("helsinki"),
		TEXT("here"), TEXT("hermes"), TEXT("hgtv"), TEXT("hiphop"), TEXT("hisamitsu"), TEXT("hitachi"), TEXT("hiv"),
		TEXT("hk"), TEXT("hkt"), TEXT("hm"), TEXT("hn"), TEXT("hockey"), TEXT("holdings"), TEXT("holiday"),
		TEXT("homedepot"), TEXT("homegoods"), TEXT("homes"), TEXT("homesense"), TEXT("honda"), TEXT("horse"),
		TEXT("hospital"), TEXT("host"), TEXT("hosting"), TEXT("hot"), TEXT("hoteles"), TEXT("hotels"), TEXT("hotmail"),
		TEXT("house"), TEXT("how"), TEXT("hr"), TEXT("hsbc"), TEXT("ht"), TEXT("hu"), TEXT("hughes"), TEXT("hyatt"),
		TEXT("hyundai"), TEXT("ibm"), TEXT("icbc"), TEXT("ice"), TEXT("icu"), TEXT("id"), TEXT("ie"), TEXT("ieee"),
		TEXT("ifm"), TEXT("ikano"), TEXT("il"), TEXT("im"), TEXT("imamat"), TEXT("imdb"), TEXT("immo"),
		TEXT("immobilien"), TEXT("in"), TEXT("inc"), TEXT("industries"), TEXT("infiniti"), TEXT("info"), TEXT("ing"),
		TEXT("ink"), TEXT("institute"), TEXT("insurance"), TEXT("insure"), TEXT("int"), TEXT("international"),
		TEXT("intuit"), TEXT("investments"), TEXT("io"), TEXT("ipiranga"), TEXT("iq"), TEXT("ir"), TEXT("irish"),
		TEXT("is"), TEXT("ismaili"), TEXT("ist"), TEXT("istanbul"), TEXT("it"), TEXT("itau"), TEXT("itv"),
		TEXT("jaguar"), TEXT("java"), TEXT("jcb"), TEXT("je"), TEXT("jeep"), TEXT("jetzt"), TEXT("jewelry"),
		TEXT("jio"), TEXT("jll"), TEXT("jmp"), TEXT("jnj"), TEXT("jo"), TEXT("jobs"), TEXT("joburg"), TEXT("jot"),
		TEXT("joy"), TEXT("jp"), TEXT("jpmorgan"), TEXT("jprs"), TEXT("juegos"), TEXT("juniper"), TEXT("kaufen"),
		TEXT("kddi"), TEXT("ke"), TEXT("kerryhotels"), TEXT("kerrylogistics"), TEXT("kerryproperties"), TEXT("kfh"),
		TEXT("kg"), TEXT("ki"), TEXT("kia"), TEXT("kids"), TEXT("kim"), TEXT("kinder"), TEXT("kindle"),
		TEXT("kitchen"), TEXT("kiwi"), TEXT("km"), TEXT("kn"), TEXT("koeln"), TEXT("komatsu"), TEXT("kosher"),
		TEXT("kp"), TEXT("kpmg"), TEXT("kpn"), TEXT("kr"), TEXT("krd"), TEXT("kred"), TEXT("kuokgroup"), TEXT("kw"),
		TEXT("ky"), TEXT("kyoto"), TEXT("kz"), TEXT("la"), TEXT("lacaixa"), TEXT("lamborghini"), TEXT("lamer"),
		TEXT("lancaster"), TEXT("lancia"), TEXT("land"), TEXT("landrover"), TEXT("lanxess"), TEXT("lasalle"),
		TEXT("lat"), TEXT("latino"), TEXT("latrobe"), TEXT("law"), TEXT("lawyer"), TEXT("lb"), TEXT("lc"), TEXT("lds"),
		TEXT("lease"), TEXT("leclerc"), TEXT("lefrak"), TEXT("legal"), TEXT("lego"), TEXT("lexus"), TEXT("lgbt"),
		TEXT("li"), TEXT("lidl"), TEXT("life"), TEXT("lifeinsurance"), TEXT("lifestyle"), TEXT("lighting"),
		TEXT("like"), TEXT("lilly"), TEXT("limited"), TEXT("limo"), TEXT("lincoln"), TEXT("linde"), TEXT("link"),
		TEXT("lipsy"), TEXT("live"), TEXT("living"), TEXT("lk"), TEXT("llc"), TEXT("llp"), TEXT("loan"), TEXT("loans"),
		TEXT("locker"), TEXT("locus"), TEXT("lol"), TEXT("london"), TEXT("lotte"), TEXT("lotto"), TEXT("love"),
		TEXT("lpl"), TEXT("lplfinancial"), TEXT("lr"), TEXT("ls"), TEXT("lt"), TEXT("ltd"), TEXT("ltda"), TEXT("lu"),
		TEXT("lundbeck"), TEXT("luxe"), TEXT("luxury"), TEXT("lv"), TEXT("ly"), TEXT("ma"), TEXT("macys"),
		TEXT("madrid"), TEXT("maif"), TEXT("maison"), TEXT("makeup"), TEXT("man"), TEXT("management"), TEXT("mango"),
		TEXT("map"), TEXT("market"), TEXT("marketing"), TEXT("markets"), TEXT("marriott"), TEXT("marshalls"),
		TEXT("maserati"), TEXT("mattel"), TEXT("mba"), TEXT("mc"), TEXT("mckinsey"), TEXT("md"), TEXT("me"),
		TEXT("med"), TEXT("media"), TEXT("meet"), TEXT("melbourne"), TEXT("meme"), TEXT("memorial"), TEXT("men"),
		TEXT("menu"), TEXT("merckmsd"), TEXT("mg"), TEXT("mh"), TEXT("miami"), TEXT("microsoft"), TEXT("mil"),
		TEXT("mini"), TEXT("mint"), TEXT("mit"), TEXT("mitsubishi"), TEXT("mk"), TEXT("ml"), TEXT("mlb"), TEXT("mls"),
		TEXT("mma"), TEXT("mn"), TEXT("mo"), TEXT("mobi"), TEXT("mobile"), TEXT("moda"), TEXT("moe"), TEXT("moi"),
		TEXT("mom"), TEXT("monash"), TEXT("money"), TEXT("monster"), TEXT("mormon"), TEXT("mortgage"), TEXT("moscow"),
		TEXT("moto"), TEXT("motorcycles"), TEXT("mov"), TEXT("movie"), TEXT("mp"), TEXT("mq"), TEXT("mr"), TEXT("ms"),
		TEXT("msd"), TEXT("mt"), TEXT("mtn"), TEXT("mtr"), TEXT("mu"), TEXT("museum"), TEXT("music"), TEXT("mutual"),
		TEXT("mv"), TEXT("mw"), TEXT("mx"), TEXT("my"), TEXT("mz"), TEXT("na"), TEXT("nab"), TEXT("nagoya"),
		TEXT("name"), TEXT("natura"), TEXT("navy"), TEXT("nba"), TEXT("nc"), TEXT("ne"), TEXT("nec"), TEXT("net"),
		TEXT("netbank"), TEXT("netflix"), TEXT("network"), TEXT("neustar"), TEXT("new"), TEXT("news"), TEXT("next"),
		TEXT("nextdirect"), TEXT("nexus"), TEXT("nf"), TEXT("nfl"), TEXT("ng"), TEXT("ngo"), TEXT("nhk"), TEXT("ni"),
		TEXT("nico"), TEXT("nike"), TEXT("nikon"), TEXT("ninja"), TEXT("nissan"), TEXT("nissay"), TEXT("nl"),
		TEXT("no"), TEXT("nokia"), TEXT("northwesternmutual"), TEXT("norton"), TEXT("now"), TEXT("nowruz"),
		TEXT("nowtv"), TEXT("nr"), TEXT("nra"), TEXT("nrw"), TEXT("ntt"), TEXT("nu"), TEXT("nyc"), TEXT("nz"),
		TEXT("obi"), TEXT("observer"), TEXT("office"), TEXT("okinawa"), TEXT("olayan"), TEXT("olayangroup"),
		TEXT("oldnavy"), TEXT("ollo"), TEXT("om"), TEXT("omega"), TEXT("one"), TEXT("ong"), TEXT("onion"), TEXT("onl"),
		TEXT("online"), TEXT("ooo"), TEXT("open"), TEXT("oracle"), TEXT("orange"), TEXT("org"), TEXT("organic"),
		TEXT("origins"), TEXT("osaka"), TEXT("otsuka"), TEXT("ott"), TEXT("ovh"), TEXT("pa"), TEXT("page"),
		TEXT("panasonic"), TEXT("paris"), TEXT("pars"), TEXT("partners"), TEXT("parts"), TEXT("party"),
		TEXT("passagens"), TEXT("pay"), TEXT("pccw"), TEXT("pe"), TEXT("pet"), TEXT("pf"), TEXT("pfizer"), TEXT("ph"),
		TEXT("pharmacy"), TEXT("phd"), TEXT("philips"), TEXT("phone"), TEXT("photo"), TEXT("photography"),
		TEXT("photos"), TEXT("physio"), TEXT("pics"), TEXT("pictet"), TEXT("pictures"), TEXT("pid"), TEXT("pin"),
		TEXT("ping"), TEXT("pink"), TEXT("pioneer"), TEXT("pizza"), TEXT("pk"), TEXT("pl"), TEXT("place"),
		TEXT("play"), TEXT("playstation"), TEXT("plumbing"), TEXT("plus"), TEXT("pm"), TEXT("pn"), TEXT("pnc"),
		TEXT("pohl"), TEXT("poker"), TEXT("politie"), TEXT("porn"), TEXT("post"), TEXT("pr"), TEXT("pramerica"),
		TEXT("praxi"), TEXT("press"), TEXT("prime"), TEXT("pro"), TEXT("prod"), TEXT("productions"), TEXT("prof"),
		TEXT("progressive"), TEXT("promo"), TEXT("properties"), TEXT("property"), TEXT("protection"), TEXT("pru"),
		TEXT("prudential"), TEXT("ps"), TEXT("pt"), TEXT("pub"), TEXT("pw"), TEXT("pwc"), TEXT("py"), TEXT("qa"),
		TEXT("qpon"), TEXT("quebec"), TEXT("quest"), TEXT("racing"), TEXT("radio"), TEXT("re"), TEXT("read"),
		TEXT("realestate"), TEXT("realtor"), TEXT("realty"), TEXT("recipes"), TEXT("red"), TEXT("redstone"),
		TEXT("redumbrella"), TEXT("rehab"), TEXT("reise"), TEXT("reisen"), TEXT("reit"), TEXT("reliance"), TEXT("ren"),
		TEXT("rent"), TEXT("rentals"), TEXT("repair"), TEXT("report"), TEXT("republican"), TEXT("rest"),
		TEXT("restaurant"), TEXT("review"), TEXT("reviews"), TEXT("rexroth"), TEXT("rich"), TEXT("richardli"),
		TEXT("ricoh"), TEXT("ril"), TEXT("rio"), TEXT("rip"), TEXT("ro"), TEXT("rocher"), TEXT("rocks"), TEXT("rodeo"),
		TEXT("rogers"), TEXT("room"), TEXT("rs"), TEXT("rsvp"), TEXT("ru"), TEXT("rugby"), TEXT("ruhr"), TEXT("run"),
		TEXT("rw"), TEXT("rwe"), TEXT("ryukyu"), TEXT("sa"), TEXT("saarland"), TEXT("safe"), TEXT("safety"),
		TEXT("sakura"), TEXT("sale"), TEXT("salon"), TEXT("samsclub"), TEXT("samsung"), TEXT("sandvik"),
		TEXT("sandvikcoromant"), TEXT("sanofi"), TEXT("sap"), TEXT("sarl"), TEXT("sas"), TEXT("save"), TEXT("saxo"),
		TEXT("sb"), TEXT("sbi"), TEXT("sbs"), TEXT("sc"), TEXT("sca"), TEXT("scb"), TEXT("schaeffler"),
		TEXT("schmidt"), TEXT("scholarships"), TEXT("school"), TEXT("schule"), TEXT("schwarz"), TEXT("science"),
		TEXT("scot"), TEXT("sd"), TEXT("se"), TEXT("search"), TEXT("seat"), TEXT("secure"), TEXT("security"),
		TEXT("seek"), TEXT("select"), TEXT("sener"), TEXT("services"), TEXT("seven"), TEXT("sew"), TEXT("sex"),
		TEXT("sexy"), TEXT("sfr"), TEXT("sg"), TEXT("sh"), TEXT("shangrila"), TEXT("sharp"), TEXT("shaw"),
		TEXT("shell"), TEXT("shia"), TEXT("shiksha"), TEXT("shoes"), TEXT("shop"), TEXT("shopping"), TEXT("shouji"),
		TEXT("show"), TEXT("showtime"), TEXT("si"), TEXT("silk"), TEXT("sina"), TEXT("singles"), TEXT("site"),
		TEXT("sj"), TEXT("sk"), TEXT("ski"), TEXT("skin"), TEXT("sky"), TEXT("skype"), TEXT("sl"), TEXT("sling"),
		TEXT("sm"), TEXT("smart"), TEXT("smile"), TEXT("sn"), TEXT("sncf"), TEXT("so"), TEXT("soccer"), TEXT("social"),
		TEXT("softbank"), TEXT("software"), TEXT("sohu"), TEXT("solar"), TEXT("solutions"), TEXT("song"), TEXT("sony"),
		TEXT("soy"), TEXT("spa"), TEXT("space"), TEXT("sport"), TEXT("spot"), TEXT("sr"), TEXT("srl"), TEXT("ss"),
		TEXT("st"), TEXT("stada"), TEXT("staples"), TEXT("star"), TEXT("statebank"), TEXT("statefarm"), TEXT("stc"),
		TEXT("stcgroup"), TEXT("stockholm"), TEXT("storage"), TEXT("store"), TEXT("stream"), TEXT("studio"),
		TEXT("study"), TEXT("style"), TEXT("su"), TEXT("sucks"), TEXT("supplies"), TEXT("supply"), TEXT("support"),
		TEXT("surf"), TEXT("surgery"), TEXT("suzuki"), TEXT("sv"), TEXT("swatch"), TEXT("swiss"), TEXT("sx"),
		TEXT("sy"), TEXT("sydney"), TEXT("systems"), TEXT("sz"), TEXT("tab"), TEXT("taipei"), TEXT("talk"),
		TEXT("taobao"), TEXT("target"), TEXT("tatamotors"), TEXT("tatar"), TEXT("tattoo"), TEXT("tax"), TEXT("taxi"),
		TEXT("tc"), TEXT("tci"), TEXT("td"), TEXT("tdk"), TEXT("team"), TEXT("tech"), TEXT("technology"), TEXT("tel"),
		TEXT("temasek"), TEXT("tennis"), TEXT("teva"), TEXT("tf"), TEXT("tg"), TEXT("th"), TEXT("thd"),
		TEXT("theater"), TEXT("theatre"), TEXT("tiaa"), TEXT("tickets"), TEXT("tienda"), TEXT("tiffany"), TEXT("tips"),
		TEXT("tires"), TEXT("tirol"), TEXT("tj"), TEXT("tjmaxx"), TEXT("tjx"), TEXT("tk"), TEXT("tkmaxx"), TEXT("tl"),
		TEXT("tm"), TEXT("tmall"), TEXT("tn"), TEXT("to"), TEXT("today"), TEXT("tokyo"), TEXT("tools"), TEXT("top"),
		TEXT("toray"), TEXT("toshiba"), TEXT("total"), TEXT("tours"), TEXT("town"), TEXT("toyota"), TEXT("toys"),
		TEXT("tr"), TEXT("trade"), TEXT("trading"), TEXT("training"), TEXT("travel"), TEXT("travelchannel"),
		TEXT("travelers"), TEXT("travelersinsurance"), TEXT("trust"), TEXT("trv"), TEXT("tt"), TEXT("tube"),
		TEXT("tui"), TEXT("tunes"), TEXT("tushu"), TEXT("tv"), TEXT("tvs"), TEXT("tw"), TEXT("tz"), TEXT("ua"),
		TEXT("ubank"), TEXT("ubs"), TEXT("ug"), TEXT("uk"), TEXT("unicom"), TEXT("university"), TEXT("uno"),
		TEXT("uol"), TEXT("ups"), TEXT("us"), TEXT("uy"), TEXT("uz"), TEXT("va"), TEXT("vacations"), TEXT("vana"),
		TEXT("vanguard"), TEXT("vc"), TEXT("ve"), TEXT("vegas"), TEXT("ventures"), TEXT("verisign"),
		TEXT("verm\u00F6gensberater"), TEXT("verm\u00F6gensberatung"), TEXT("versicherung"), TEXT("vet"), TEXT("vg"),
		TEXT("vi"), TEXT("viajes"), TEXT("video"), TEXT("vig"), TEXT("viking"), TEXT("villas"), TEXT("vin"),
		TEXT("vip"), TEXT("virgin"), TEXT("visa"), TEXT("vision"), TEXT("viva"), TEXT("vivo"), TEXT("vlaanderen"),
		TEXT("vn"), TEXT("vodka"), TEXT("volkswagen"), TEXT("volvo"), TEXT("vote"), TEXT("voting"), TEXT("voto"),
		TEXT("voyage"), TEXT("vu"), TEXT("vuelos"), TEXT("wales"), TEXT("walmart"), TEXT("walter"), TEXT("wang"),
		TEXT("wanggou"), TEXT("watch"), TEXT("watches"), TEXT("weather"), TEXT("weatherchannel"), TEXT("webcam"),
		TEXT("weber"), TEXT("website"), TEXT("wedding"), TEXT("weibo"), TEXT("weir"), TEXT("wf"), TEXT("whoswho"),
		TEXT("wien"), TEXT("wiki"), TEXT("williamhill"), TEXT("win"), TEXT("windows"), TEXT("wine"), TEXT("winners"),
		TEXT("wme"), TEXT("wolterskluwer"), TEXT("woodside"), TEXT("work"), TEXT("works"), TEXT("world"), TEXT("wow"),
		TEXT("ws"), TEXT("wtc"), TEXT("wtf"), TEXT("xbox"), TEXT("xerox"), TEXT("xfinity"), TEXT("xihuan"),
		TEXT("xin"), TEXT("xxx"), TEXT("xyz"), TEXT("yachts"), TEXT("yahoo"), TEXT("yamaxun"), TEXT("yandex"),
		TEXT("ye"), TEXT("yodobashi"), TEXT("yoga"), TEXT("yokohama"), TEXT("you"), TEXT("youtube"), TEXT("yt"),
		TEXT("yun"), TEXT("zappos"), TEXT("zara"), TEXT("zero"), TEXT("zip"), TEXT("zm"), TEXT("zone"),
		TEXT("zuerich"), TEXT("zw"), TEXT("\u03B5\u03BB"), TEXT("\u03B5\u03C5"), TEXT("\u0431\u0433"),
		TEXT("\u0431\u0435\u043B"), TEXT("\u0434\u0435\u0442\u0438"), TEXT("\u0435\u044E"),
		TEXT("\u043A\u0430\u0442\u043E\u043B\u0438\u043A"), TEXT("\u043A\u043E\u043C"), TEXT("\u043C\u043A\u0434"),
		TEXT("\u043C\u043E\u043D"), TEXT("\u043C\u043E\u0441\u043A\u0432\u0430"),
		TEXT("\u043E\u043D\u043B\u0430\u0439\u043D"), TEXT("\u043E\u0440\u0433"), TEXT("\u0440\u0443\u0441"),
		TEXT("\u0440\u0444"), TEXT("\u0441\u0430\u0439\u0442"), TEXT("\u0441\u0440\u0431"), TEXT("\u0443\u043A\u0440"),
		TEXT("\u049B\u0430\u0437"), TEXT("\u0570\u0561\u0575"), TEXT("\u05D9\u05E9\u05E8\u05D0\u05DC"),
		TEXT("\u05E7\u05D5\u05DD"), TEXT("\u0627\u0628\u0648\u0638\u0628\u064A"),
		TEXT("\u0627\u062A\u0635\u0627\u0644\u0627\u062A"), TEXT("\u0627\u0631\u0627\u0645\u0643\u0648"),
		TEXT("\u0627\u0644\u0627\u0631\u062F\u0646"), TEXT("\u0627\u0644\u0628\u062D\u0631\u064A\u0646"),
		TEXT("\u0627\u0644\u062C\u0632\u0627\u0626\u0631"), TEXT("\u0627\u0644\u0633\u0639\u0648\u062F\u064A\u0629"),
		TEXT("\u0627\u0644\u0633\u0639\u0648\u062F\u064A\u0647"),
		TEXT("\u0627\u0644\u0633\u0639\u0648\u062F\u06CC\u0629"),
		TEXT("\u0627\u0644\u0633\u0639\u0648\u062F\u06CC\u06C3"), TEXT("\u0627\u0644\u0639\u0644\u064A\u0627\u0646"),
		TEXT("\u0627\u0644\u0645\u063A\u0631\u0628"), TEXT("\u0627\u0644\u064A\u0645\u0646"),
		TEXT("\u0627\u0645\u0627\u0631\u0627\u062A"), TEXT("\u0627\u064A\u0631\u0627\u0646"),
		TEXT("\u0627\u06CC\u0631\u0627\u0646"), TEXT("\u0628\u0627\u0631\u062A"),
		TEXT("\u0628\u0627\u0632\u0627\u0631"), TEXT("\u0628\u064A\u062A\u0643"),
		TEXT("\u0628\u06BE\u0627\u0631\u062A"), TEXT("\u062A\u0648\u0646\u0633"),
		TEXT("\u0633\u0648\u062F\u0627\u0646"), TEXT("\u0633\u0648\u0631\u064A\u0627"),
		TEXT("\u0633\u0648\u0631\u064A\u0629"), TEXT("\u0634\u0628\u0643\u0629"), TEXT("\u0639\u0631\u0627\u0642"),
		TEXT("\u0639\u0631\u0628"), TEXT("\u0639\u0645\u0627\u0646"), TEXT("\u0641\u0644\u0633\u0637\u064A\u0646"),
		TEXT("\u0642\u0637\u0631"), TEXT("\u0643\u0627\u062B\u0648\u0644\u064A\u0643"), TEXT("\u0643\u0648\u0645"),
		TEXT("\u0645\u0635\u0631"), TEXT("\u0645\u0644\u064A\u0633\u064A\u0627"),
		TEXT("\u0645\u0648\u0631\u064A\u062A\u0627\u0646\u064A\u0627"), TEXT("\u0645\u0648\u0642\u0639"),
		TEXT("\u0647\u0645\u0631\u0627\u0647"), TEXT("\u067E\u0627\u0643\u0633\u062A\u0627\u0646"),
		TEXT("\u067E\u0627\u06A9\u0633\u062A\u0627\u0646"), TEXT("\u0680\u0627\u0631\u062A"),
		TEXT("\u0915\u0949\u092E"), TEXT("\u0928\u0947\u091F"), TEXT("\u092D\u093E\u0930\u0924"),
		TEXT("\u092D\u093E\u0930\u0924\u092E\u094D"), TEXT("\u092D\u093E\u0930\u094B\u0924"),
		TEXT("\u0938\u0902\u0917\u0920\u0928"), TEXT("\u09AC\u09BE\u0982\u09B2\u09BE"),
		TEXT("\u09AD\u09BE\u09B0\u09A4"), TEXT("\u09AD\u09BE\u09F0\u09A4"), TEXT("\u0A2D\u0A3E\u0A30\u0A24"),
		TEXT("\u0AAD\u0ABE\u0AB0\u0AA4"), TEXT("\u0B2D\u0B3E\u0B30\u0B24"),
		TEXT("\u0B87\u0BA8\u0BCD\u0BA4\u0BBF\u0BAF\u0BBE"), TEXT("\u0B87\u0BB2\u0B99\u0BCD\u0B95\u0BC8"),
		TEXT("\u0B9A\u0BBF\u0B99\u0BCD\u0B95\u0BAA\u0BCD\u0BAA\u0BC2\u0BB0\u0BCD"),
		TEXT("\u0C2D\u0C3E\u0C30\u0C24\u0C4D"), TEXT("\u0CAD\u0CBE\u0CB0\u0CA4"),
		TEXT("\u0D2D\u0D3E\u0D30\u0D24\u0D02"), TEXT("\u0DBD\u0D82\u0D9A\u0DCF"), TEXT("\u0E04\u0E2D\u0E21"),
		TEXT("\u0E44\u0E17\u0E22"), TEXT("\u0EA5\u0EB2\u0EA7"), TEXT("\u10D2\u10D4"), TEXT("\u307F\u3093\u306A"),
		TEXT("\u30A2\u30DE\u30BE\u30F3"), TEXT("\u30AF\u30E9\u30A6\u30C9"), TEXT("\u30B0\u30FC\u30B0\u30EB"),
		TEXT("\u30B3\u30E0"), TEXT("\u30B9\u30C8\u30A2"), TEXT("\u30BB\u30FC\u30EB"),
		TEXT("\u30D5\u30A1\u30C3\u30B7\u30E7\u30F3"), TEXT("\u30DD\u30A4\u30F3\u30C8"), TEXT("\u4E16\u754C"),
		TEXT("\u4E2D\u4FE1"), TEXT("\u4E2D\u56FD"), TEXT("\u4E2D\u570B"), TEXT("\u4E2D\u6587\u7F51"),
		TEXT("\u4E9A\u9A6C\u900A"), TEXT("\u4F01\u4E1A"), TEXT("\u4F5B\u5C71"), TEXT("\u4FE1\u606F"),
		TEXT("\u5065\u5EB7"), TEXT("\u516B\u5366"), TEXT("\u516C\u53F8"), TEXT("\u516C\u76CA"), TEXT("\u53F0\u6E7E"),
		TEXT("\u53F0\u7063"), TEXT("\u5546\u57CE"), TEXT("\u5546\u5E97"), TEXT("\u5546\u6807"), TEXT("\u5609\u91CC"),
		TEXT("\u5609\u91CC\u5927\u9152\u5E97"), TEXT("\u5728\u7EBF"), TEXT("\u5927\u62FF"), TEXT("\u5929\u4E3B\u6559"),
		TEXT("\u5A31\u4E50"), TEXT("\u5BB6\u96FB"), TEXT("\u5E7F\u4E1C"), TEXT("\u5FAE\u535A"), TEXT("\u6148\u5584"),
		TEXT("\u6211\u7231\u4F60"), TEXT("\u624B\u673A"), TEXT("\u62DB\u8058"), TEXT("\u653F\u52A1"),
		TEXT("\u653F\u5E9C"), TEXT("\u65B0\u52A0\u5761"), TEXT("\u65B0\u95FB"), TEXT("\u65F6\u5C1A"),
		TEXT("\u66F8\u7C4D"), TEXT("\u673A\u6784"), TEXT("\u6DE1\u9A6C\u9521"), TEXT("\u6E38\u620F"),
		TEXT("\u6FB3\u9580"), TEXT("\u6FB3\u95E8"), TEXT("\u70B9\u770B"), TEXT("\u79FB\u52A8"),
		TEXT("\u7EC4\u7EC7\u673A\u6784"), TEXT("\u7F51\u5740"), TEXT("\u7F51\u5E97"), TEXT("\u7F51\u7AD9"),
		TEXT("\u7F51\u7EDC"), TEXT("\u8054\u901A"), TEXT("\u81FA\u7063"), TEXT("\u8C37\u6B4C"), TEXT("\u8D2D\u7269"),
		TEXT("\u901A\u8CA9"), TEXT("\u96C6\u56E2"), TEXT("\u96FB\u8A0A\u76C8\u79D1"), TEXT("\u98DE\u5229\u6D66"),
		TEXT("\u98DF\u54C1"), TEXT("\u9910\u5385"), TEXT("\u9999\u683C\u91CC\u62C9"), TEXT("\u9999\u6E2F"),
		TEXT("\uB2F7\uB137"), TEXT("\uB2F7\uCEF4"), TEXT("\uC0BC\uC131"), TEXT("\uD55C\uAD6D"),
	};

	/** The name's letters in lower case, Latin, Greek and Cyrillic, as the list writes them. */
	TCHAR LowerCase(TCHAR Character)
	{
		// Widened to an unsigned code so the range tests below compare code point values and not
		// signed characters.
		const uint32 Code = Character;
		// ASCII goes to the library's own lower-casing; the ranges below only cover letters past
		// it.
		if (Code < 128)
		{
			return FChar::ToLower(Character);
		}
		// Capitals whose small letter lies exactly 0x20 above them: a Latin run that skips 0xD7, a
		// Greek run that skips 0x3A2, and the main Cyrillic run. For example, 0x410 becomes 0x430
		// and 0xC0 becomes 0xE0. The skipped codes fall through to the last line, which returns
		// them unchanged.
		if ((Code >= 0xC0 && Code <= 0xDE && Code != 0xD7) || (Code >= 0x391 && Code <= 0x3AB && Code != 0x3A2)
			|| (Code >= 0x410 && Code <= 0x42F))
		{
			return static_cast<TCHAR>(Code + 0x20);
		}
		// The first sixteen Cyrillic capitals have their small letters 0x50 above them, so 0x401
		// becomes 0x451. Anything else is returned as it came, whether it is already small or from
		// another script.
		return Code >= 0x400 && Code <= 0x40F ? static_cast<TCHAR>(Code + 0x50) : Character;
	}

	/** Below zero when Entry sorts before the Length characters at Name, zero when they are equal. */
	int32 Compare(const TCHAR* Entry, const TCHAR* Name, int32 Length)
	{
		// Index survives the loop: after the loop it says how far the two names agreed.
		int32 Index = 0;
		// Name is not null-terminated (Contains passes a fixed buffer), so only Length bounds it;
		// Entry, a table string, ends at its zero.
		for (; Entry[Index] != 0 && Index < Length; ++Index)
		{
			// Plain code unit comparison, with no case folding, because both sides are already
			// lower case. This matches the table's order by UTF-16 code unit.
			if (Entry[Index] != Name[Index])
			{
				// At the first difference, the smaller code unit decides. For "cab" against "cat",
				// 'b' < 't' gives -1, so the entry sorts before the name.
				return Entry[Index] < Name[Index] ? -1 : 1;
			}
		}
		// One name is a prefix of the other. Entry "com" against Name "co" (Length 2) stops at
		// Index 2 with 'm' left over and gives 1, so the entry sorts after. Against "comcast"
		// (Length 7) the entry ends at Index 3 < 7 and gives -1. Equal length with no difference
		// gives 0.
		return Entry[Index] != 0 ? 1 : (Index < Length ? -1 : 0);
	}

	/** Longer than any label of a domain name. */
	constexpr int32 LongestLabel = 63;
}

// Name points at Length characters of a longer text and need not end with a zero; the label is
// matched whole, without a trailing dot.
bool FVelumoTopLevelDomains::Contains(const TCHAR* Name, int32 Length)
{
	// Zero or negative lengths are never a label. Longer ones would overrun Lower, which holds at
	// most LongestLabel characters.
	if (Length <= 0 || Length > LongestLabel)
	{
		// A label too long to copy is reported as not a domain, without being read.
		return false;
	}
	// Fixed buffer on the stack with no terminator; Compare is always given Length along with it.
	TCHAR Lower[LongestLabel];
	// Every character is folded before the search, so "COM", "Com" and "com" all look up the same
	// entry.
	for (int32 Index = 0; Index < Length; ++Index)
	{
		// Letters of the table's scripts with a case get their small form. Characters of uncased
		// scripts keep their code, as the table spells them.
		Lower[Index] = LowerCase(Name[Index]);
	}
	// Internationalised names travel in their "xn--" form too; the list writes them in their script.
	if (Length > 4 && Lower[0] == TEXT('x') && Lower[1] == TEXT('n') && Lower[2] == TEXT('-') && Lower[3] == TEXT('-'))
	{
		// Any label of five or more characters that starts with "xn--" counts as a domain without
		// a lookup. "xn--" alone, at Length 4, goes on to the table search and finds nothing.
		return true;
	}
	// Half-open range [Low, High) of table entries that may still equal the name.
	int32 Low = 0;
	// The table's size is fixed at compile time; the search stays right only while the entries
	// keep Compare's order.
	int32 High = UE_ARRAY_COUNT(TopLevelDomains);
	// Each pass halves the range, so the list of well over a thousand names needs about eleven
	// comparisons. An empty range means the name is absent.
	while (Low < High)
	{
		// Midpoint written this way so that Low + High never has to be formed.
		const int32 Middle = Low + (High - Low) / 2;
		// The table entry comes first, so a negative Order means the entry lies before the name.
		const int32 Order = Compare(TopLevelDomains[Middle], Lower, Length);
		// The lower-cased label equals this entry exactly, prefixes included.
		if (Order == 0)
		{
			return true;
		}
		// The entry sorts before the name, so the name can only lie to its right.
		if (Order < 0)
		{
			// Middle itself is excluded, as it was just found unequal.
			Low = Middle + 1;
		}
		else
		{
			// The entry sorts after the name. Middle stays the open end of the range, so it is not
			// compared again.
			High = Middle;
		}
	}
	// The range emptied without a match, for instance for "comx", which lies between "comcast" and
	// its next entry without equalling either.
	return false;
}

namespace
{
	// The enumerators' order sets the number ScriptOf returns: Common is 0, and Other, last,
	// stands for any character that no range covers.
	enum EScript : uint8
	{
		// Common is shared by marks and joiners that occur inside names of any script, and by
		// ASCII that is not a letter.
		Common, Latin, Greek, Cyrillic, Armenian, Hebrew, Arabic, Devanagari, Bengali, Gurmukhi, Gujarati, Oriya, Tamil,
		Telugu, Kannada, Malayalam, Sinhala, Thai, Lao, Tibetan, Myanmar, Georgian, Hangul, Ethiopic, Khmer, Mongolian, Han,
		Hiragana, Katakana, Bopomofo, Other,
	};

	// One inclusive run of code points, from First to Last, that belongs to Script.
	struct FScriptRange
	{
		// Ranges are searched by First, so in ScriptRanges each First must exceed the one before,
		// and the ranges must not overlap.
		uint16 First;
		// Inclusive end. Codes after Last and before the next range's First belong to no range.
		uint16 Last;
		// Stored as the enum, so every range takes little room in the constant table.
		EScript Script;
	};

	/** The writing systems of the root zone's names and of the text around addresses, by code point, in order. */
	const FScriptRange ScriptRanges[] =
	{
		{ 0x00AA, 0x00AA, Latin }, { 0x00B7, 0x00B7, Common }, { 0x00BA, 0x00BA, Latin }, { 0x00C0, 0x02AF, Latin },
		{ 0x0300, 0x036F, Common }, { 0x0370, 0x03FF, Greek }, { 0x0400, 0x052F, Cyrillic }, { 0x0530, 0x058F, Armenian },
		{ 0x0590, 0x05FF, Hebrew }, { 0x0600, 0x06FF, Arabic }, { 0x0750, 0x077F, Arabic }, { 0x08A0, 0x08FF, Arabic },
		{ 0x0900, 0x097F, Devanagari }, { 0x0980, 0x09FF, Bengali }, { 0x0A00, 0x0A7F, Gurmukhi }, { 0x0A80, 0x0AFF, Gujarati },
		{ 0x0B00, 0x0B7F, Oriya }, { 0x0B80, 0x0BFF, Tamil }, { 0x0C00, 0x0C7F, Telugu }, { 0x0C80, 0x0CFF, Kannada },
		{ 0x0D00, 0x0D7F, Malayalam }, { 0x0D80, 0x0DFF, Sinhala }, { 0x0E00, 0x0E7F, Thai }, { 0x0E80, 0x0EFF, Lao },
		{ 0x0F00, 0x0FFF, Tibetan }, { 0x1000, 0x109F, Myanmar }, { 0x10A0, 0x10FF, Georgian }, { 0x1100, 0x11FF, Hangul },
		{ 0x1200, 0x139F, Ethiopic }, { 0x1780, 0x17FF, Khmer }, { 0x1800, 0x18AF, Mongolian }, { 0x1AB0, 0x1AFF, Common },
		{ 0x1C80, 0x1C8F, Cyrillic }, { 0x1C90, 0x1CBF, Georgian }, { 0x1D00, 0x1DBF, Latin }, { 0x1DC0, 0x1DFF, Common },
		{ 0x1E00, 0x1EFF, Latin }, { 0x1F00, 0x1FFF, Greek }, { 0x200C, 0x200D, Common }, { 0x20D0, 0x20FF, Common },
		{ 0x2C60, 0x2C7F, Latin }, { 0x2D00, 0x2D2F, Georgian }, { 0x2DE0, 0x2DFF, Cyrillic }, { 0x2E80, 0x2FDF, Han },
		{ 0x3005, 0x3005, Han }, { 0x3007, 0x3007, Han }, { 0x3021, 0x3029, Han }, { 0x3038, 0x303B, Han },
		{ 0x3041, 0x3096, Hiragana }, { 0x3099, 0x309C, Common }, { 0x309D, 0x309F, Hiragana }, { 0x30A1, 0x30FA, Katakana },
		{ 0x30FB, 0x30FC, Common }, { 0x30FD, 0x30FF, Katakana }, { 0x3100, 0x312F, Bopomofo }, { 0x3131, 0x318F, Hangul },
		{ 0x31A0, 0x31BF, Bopomofo }, { 0x31F0, 0x31FF, Katakana }, { 0x3400, 0x4DBF, Han }, { 0x4E00, 0x9FFF, Han },
		{ 0xA640, 0xA69F, Cyrillic }, { 0xA720, 0xA7FF, Latin }, { 0xA960, 0xA97F, Hangul }, { 0xAB30, 0xAB6F, Latin },
		{ 0xAC00, 0xD7FF, Hangul }, { 0xF900, 0xFAFF, Han }, { 0xFB1D, 0xFB4F, Hebrew }, { 0xFB50, 0xFDFF, Arabic },
		{ 0xFE00, 0xFE0F, Common }, { 0xFE20, 0xFE2F, Common }, { 0xFE70, 0xFEFF, Arabic }, { 0xFF21, 0xFF3A, Latin },
		{ 0xFF41, 0xFF5A, Latin }, { 0xFF66, 0xFF6F, Katakana }, { 0xFF70, 0xFF70, Common }, { 0xFF71, 0xFF9D, Katakana },
		{ 0xFF9E, 0xFF9F, Common }, { 0xFFA0, 0xFFDC, Hangul },
	};
}

// Classifies one UTF-16 code unit; with 16-bit bounds, the table has no ranges beyond 0xFFFF.
int32 FVelumoTopLevelDomains::ScriptOf(TCHAR Character)
{
	// Unsigned so it compares directly with the table's 16-bit bounds.
	const uint32 Code = Character;
	// ASCII is settled without the table, which starts only past it.
	if (Code < 128)
	{
		// ASCII letters are Latin, and digits, hyphens, dots and all other ASCII are Common.
		return FChar::IsAlpha(Character) ? Latin : Common;
	}
	// The last range that starts at or before the code point, found by halving.
	int32 Low = 0;
	// Searches for the first range whose First lies past Code; the range just before that point is
	// the only one that can hold it.
	int32 High = UE_ARRAY_COUNT(ScriptRanges);
	// Stops when Low meets High. Low is then the count of ranges that start at or before Code.
	while (Low < High)
	{
		// Midpoint kept inside [Low, High) without adding the two ends.
		const int32 Middle = Low + (High - Low) / 2;
		// A range that starts at or before Code is kept to the left of the answer.
		if (ScriptRanges[Middle].First <= Code)
		{
			// Low moves past Middle, so the last range that starts at or before Code ends up at
			// Low - 1.
			Low = Middle + 1;
		}
		else
		{
			// Ranges that start after Code are dropped from the right.
			High = Middle;
		}
	}
	// Low 0 means Code lies before every range, as 0xA0 does, and gives Other. Otherwise the
	// nearest range still has to reach Code. 0x410 lands in the range 0x400 to 0x52F and gives
	// Cyrillic, but 0x720 lands after the range ending 0x6FF and gives Other. A surrogate such as
	// 0xD800 falls just past the range ending 0xD7FF and also gives Other.
	return Low > 0 && Code <= ScriptRanges[Low - 1].Last ? ScriptRanges[Low - 1].Script : Other;
}
