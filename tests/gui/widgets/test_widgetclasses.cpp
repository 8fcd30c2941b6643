// The toolkit's one list of widget classes: every class in it is linked,
// registered with its own factory and made by its name; a program that
// shadows one is told when the toolkit starts.
#include <set>
#include <string>

#include "WidgetFixture.h"
#include "gui/GClassRegistry.h"
#include "gui/GClassRegistryTestSeam.h"
#include "gui/widgets/GWidgetClasses.h"

namespace {

using WidgetClasses = WidgetTest;

TEST_F(WidgetClasses, EveryListedClassIsRegisteredAndMadeByItsName) {
    int count = 0;
    const GClassEntry* list = GUI_GetToolkitClasses(&count);
    ASSERT_NE(list, nullptr);
    ASSERT_GE(count, 23);
    std::set<std::string> listed;
    for (int i = 0; i < count; ++i) {
        const GClassEntry& c = list[i];
        SCOPED_TRACE(c.mName);
        EXPECT_TRUE(listed.insert(c.mName).second) << "listed once";
        EXPECT_EQ(GUI_FindClassFactory(c.mName), c.mFactory);
        GUI* made = GUI_CreateClass(c.mName, root);
        ASSERT_NE(made, nullptr);
        if (!made->GetParent()) Root(made);  // GInterface makes a root whatever it is given
        EXPECT_STREQ(made->GetClassName(), c.mName);
        EXPECT_TRUE(made->IsKindOf(c.mName));
    }
    // Every toolkit class the registry holds is in the list (test classes
    // do not start with a G).
    for (const GClassEntry* e = GUI_GetClassList(); e; e = e->mNext)
        if (e->mName[0] == 'G') EXPECT_EQ(listed.count(e->mName), 1u) << e->mName << " is not listed";
    EXPECT_EQ(GUI_RegisterToolkitClasses(), 0);
    EXPECT_TRUE(mWarnings.take().empty());
}

GUI* MakeImpostor(void* parent) { return new (0, "Probe") Probe(static_cast<GUI*>(parent)); }

TEST_F(WidgetClasses, AShadowedToolkitClassIsSaidAtStart) {
    {
        GClassEntry impostor("GButton", &MakeImpostor, "GWidget");
        GUI_RegisterClass(&impostor);
        EXPECT_EQ(GUI_RegisterToolkitClasses(), 1);
        const std::vector<std::string> said = mWarnings.take();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("\"GButton\""), std::string::npos) << said[0];
    }
    EXPECT_EQ(GUI_RegisterToolkitClasses(), 0) << "the toolkit's own record again";
    EXPECT_TRUE(mWarnings.take().empty());
}

}  // namespace
